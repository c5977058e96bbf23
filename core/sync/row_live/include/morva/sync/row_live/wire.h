#pragma once
// What a database row room carries through the relay, sealed end to end:
// one batch of row changes per update, bound to its room, database and op,
// under a key only members of the database's notebook can derive; and the
// manifest blob of a row snapshot. Plain functions without state; the only
// outside resource is the system's random source, for nonces.
#include <cstdint>
#include <string>
#include <string_view>

#include "morva/codecs/sync/wire_envelopes.h"
#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/row_store/snapshot.h"
#include "morva/row_store/types.h"
#include "support/bytes.h"

namespace morva::sync::row_live {

inline constexpr uint16_t kRowWireVersion = 1;

// The sealed envelope of one batch; its compact JSON, in Base64, is what
// travels for the batch.
using codecs::RowOpWireEnvelope;

// HKDF-SHA256 of the notebook key, salted with the database id.
error::Result<crypto::Key> derive_database_row_wire_key(const crypto::Key& notebook_key, std::string_view database_id);

// Label, version, then room, database and op ids, each with a 32-bit
// big-endian length.
support::Bytes row_batch_aad(uint16_t version, std::string_view room_id, std::string_view database_id,
                             std::string_view op_id);

// The batch must be of version 1, name its op, database and actor, and
// belong to this room ("db:" + database id).
error::Result<void> validate_batch_for_room(std::string_view room_id, const row_store::RowOpBatch& batch);

// Seals the batch for the room with a fresh nonce.
error::Result<std::string> encode_row_batch_for_relay(std::string_view room_id, const row_store::RowOpBatch& batch,
                                                      const crypto::Key& wire_key);
// Opens a payload received in the room; every mismatch of room, database or
// op between the payload, its seal and the batch inside is refused.
error::Result<row_store::RowOpBatch> decode_row_batch_from_relay(std::string_view room_id, std::string_view payload,
                                                                 const crypto::Key& wire_key);

// Snapshot blobs. Chunks are read by the row store while it installs a
// snapshot (row_store::snapshot::read_chunk_blob); the manifest is read
// here, bounded before it is decoded and before it is parsed.
std::string encode_snapshot_chunk_blob(const row_store::snapshot::RowSnapshotChunk& chunk);
std::string encode_snapshot_manifest_blob(const row_store::snapshot::RowSnapshotSealedManifest& sealed);
error::Result<row_store::snapshot::RowSnapshotSealedManifest> decode_snapshot_manifest_blob(std::string_view text);

}  // namespace morva::sync::row_live

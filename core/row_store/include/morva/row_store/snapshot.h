#pragma once
// Row snapshots: the complete rows of one database cut into encrypted
// chunks and described by an encrypted manifest. Sealing, opening and the
// checks they make are pure computation on values in memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "morva/codecs/sync/snapshot_records.h"
#include "morva/crypto/primitives.h"
#include "morva/row_store/error.h"

namespace morva::row_store::snapshot {

using codecs::RowPageRecord;
using codecs::RowSnapshotChunkDescriptor;
using codecs::RowSnapshotManifest;
using codecs::SnapshotChunkPlain;

inline constexpr uint32_t kMaxChunkRows = 10000;
inline constexpr uint64_t kMaxChunkPlaintext = 8388608;
// Bounds of the blob texts and of their Base64-decoded contents.
inline constexpr size_t kMaxChunkBlobText = 33554432;
inline constexpr size_t kMaxChunkBlobDecoded = 16777216;
inline constexpr size_t kMaxManifestBlobText = 4194304;
inline constexpr size_t kMaxManifestBlobDecoded = 2097152;

// One encrypted chunk as uploaded.
struct RowSnapshotChunk {
  uint32_t index = 0;
  std::string nonceB64;
  std::string ciphertextB64;
  friend bool operator==(const RowSnapshotChunk&, const RowSnapshotChunk&) = default;
};
const codecs::json::Record<RowSnapshotChunk>& json_descriptor(std::type_identity<RowSnapshotChunk>);

// The encrypted manifest as uploaded.
struct RowSnapshotSealedManifest {
  std::string nonceB64;
  std::string ciphertextB64;
  std::string ciphertextSha256;
  friend bool operator==(const RowSnapshotSealedManifest&, const RowSnapshotSealedManifest&) = default;
};
const codecs::json::Record<RowSnapshotSealedManifest>& json_descriptor(
    std::type_identity<RowSnapshotSealedManifest>);

// A sealed chunk: its descriptor (no blob id yet) and its encrypted form.
struct SealedChunk {
  RowSnapshotChunkDescriptor descriptor;
  RowSnapshotChunk chunk;
};

// Nonces of the chunks opened by one import.
using SeenNonces = std::unordered_set<std::string>;

RowStoreError snapshot_error(std::string_view message);
std::string sha256_hex(support::ByteView bytes);
crypto::Key derive_snapshot_key(std::string_view database_id, const crypto::Key& wire_key);
support::Bytes chunk_aad(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                         const RowSnapshotChunkDescriptor& descriptor);
support::Bytes manifest_aad(std::string_view database_id);

// The chunk plaintext and its length with no rows.
std::string encode_chunk_plain(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                               uint32_t index, const std::vector<RowPageRecord>& rows);
uint64_t empty_plain_len(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                         uint32_t index);
// Compact JSON of one row as it stands inside a chunk.
std::string encode_record(const RowPageRecord& row);

Result<SealedChunk> seal_chunk(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                               uint32_t index, const std::vector<RowPageRecord>& rows,
                               const crypto::Key& wire_key);
// Adds the chunk's nonce to `seen` (it stays there when a later check fails).
Result<std::vector<RowPageRecord>> open_chunk(const RowSnapshotManifest& manifest,
                                              const RowSnapshotChunkDescriptor& descriptor,
                                              const RowSnapshotChunk& chunk, const crypto::Key& wire_key,
                                              SeenNonces& seen);
Result<RowSnapshotSealedManifest> seal_manifest(const RowSnapshotManifest& manifest, const crypto::Key& wire_key);
Result<RowSnapshotManifest> open_manifest(std::string_view expected_database_id,
                                          const RowSnapshotSealedManifest& sealed, const crypto::Key& wire_key);

Result<void> validate_manifest_shape(const RowSnapshotManifest& manifest);
Result<void> validate_record(const RowPageRecord& row);

// Blob forms: the Base64 text of the compact JSON of a sealed chunk or
// manifest. Readers bound the text and its decoded bytes before parsing.
std::string chunk_blob(const RowSnapshotChunk& chunk);
std::string manifest_blob(const RowSnapshotSealedManifest& sealed);
Result<RowSnapshotChunk> read_chunk_blob(std::string_view text);
Result<RowSnapshotSealedManifest> read_manifest_blob(std::string_view text);

}  // namespace morva::row_store::snapshot

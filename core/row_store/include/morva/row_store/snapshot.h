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

// ---- Export and import against the row store's main connection. The
// caller holds the row store's connection lock for the whole operation.
#include <functional>
#include <optional>

#include "morva/row_store/sql.h"

namespace morva::row_store::snapshot {

struct SnapshotColumn {
  std::string property_id;
  std::string sql_name;
};

// Which table, which revision and which live columns (by property id).
struct SnapshotSource {
  std::string table;
  uint64_t schema_revision = 0;
  std::vector<SnapshotColumn> columns;
};

Result<SnapshotSource> load_snapshot_source(Db& db, std::string_view database_id,
                                            std::optional<uint64_t> expected_revision);
// "_id", "_title", "_sort_key", "_created_at", "_updated_at", then the columns.
std::string select_list(const SnapshotSource& source);
Result<RowPageRecord> read_record(const Stmt& row, const std::vector<SnapshotColumn>& columns);

// Stores a sealed chunk as a relay blob and returns its id.
using UploadStep = std::function<Result<std::string>(const SealedChunk&)>;

struct ExportedSnapshot {
  RowSnapshotManifest manifest;
  RowSnapshotSealedManifest sealed;
};
Result<ExportedSnapshot> export_snapshot(Db& db, std::string_view database_id, int64_t upto_seq,
                                         const crypto::Key& wire_key, const UploadStep& upload);

// Fetches a relay blob's content by id, or the failure's text.
using DownloadStep = std::function<support::Result<std::string, std::string>(const std::string& blob_id)>;

// The relay cursor the import records with the installed rows.
struct SnapshotCursor {
  std::string room_id;
  std::string manifest_blob_id;
};

bool is_snapshot_stage_name(std::string_view name);
Result<std::vector<SqlValue>> record_values(const RowPageRecord& row, const std::vector<SnapshotColumn>& columns);

// Replaces the rows of the source's database with the snapshot's. In the
// same transaction the registers are brought into agreement with the
// installed rows: the row registers and applied-op records of the database
// are cleared, the cursor moves to the snapshot's sequence, and every
// unsent local batch in the outbox is merged again over the installed rows
// (the outbox itself is left as it is, so those edits are still sent). A
// failure leaves every table as it was.
Result<void> import_snapshot(Db& db, const SnapshotSource& source, const RowSnapshotManifest& manifest,
                             const crypto::Key& wire_key, const DownloadStep& download,
                             const SnapshotCursor& cursor);

}  // namespace morva::row_store::snapshot

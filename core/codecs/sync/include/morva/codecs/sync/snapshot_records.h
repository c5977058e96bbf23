#pragma once
// The records inside snapshot blobs: the plaintext of a row-snapshot chunk
// and manifest, a row chunk descriptor, and the descriptor and register
// entries of a note-catalog snapshot.
//
// Readers check the form only; the openers of the row store and the note
// catalog room check that chunks agree with their manifest.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morva/codecs/sync/json_io.h"
#include "morva/codecs/sync/note_records.h"
#include "morva/codecs/sync/row_records.h"

namespace morva::codecs {

// Plaintext of one sealed row-snapshot chunk.
struct SnapshotChunkPlain {
  uint16_t version = 0;
  std::string databaseId;
  uint64_t schemaRevision = 0;
  int64_t uptoSeq = 0;
  uint32_t index = 0;
  std::vector<RowPageRecord> rows;
  friend bool operator==(const SnapshotChunkPlain&, const SnapshotChunkPlain&) = default;
};
inline const json::Record<SnapshotChunkPlain>& json_descriptor(std::type_identity<SnapshotChunkPlain>) {
  using C = SnapshotChunkPlain;
  static const json::Record<C> d(json::struct_name("SnapshotChunkPlain"), json::kLenient,
                                 {json::required<&C::version>("version"), json::required<&C::databaseId>("databaseId"),
                                  json::required<&C::schemaRevision>("schemaRevision"),
                                  json::required<&C::uptoSeq>("uptoSeq"), json::required<&C::index>("index"),
                                  json::required<&C::rows>("rows")});
  return d;
}

// One chunk of a row snapshot as its manifest lists it.
struct RowSnapshotChunkDescriptor {
  uint32_t index = 0;
  std::optional<std::string> blobId;
  std::string firstRowId;
  std::string lastRowId;
  uint32_t rowCount = 0;
  uint64_t plaintextLen = 0;
  std::string ciphertextSha256;
  friend bool operator==(const RowSnapshotChunkDescriptor&, const RowSnapshotChunkDescriptor&) = default;
};
inline const json::Record<RowSnapshotChunkDescriptor>& json_descriptor(std::type_identity<RowSnapshotChunkDescriptor>) {
  using C = RowSnapshotChunkDescriptor;
  static const json::Record<C> d(
      json::struct_name("RowSnapshotChunkDescriptor"), json::kLenient,
      {json::required<&C::index>("index"), json::optional<&C::blobId>("blobId"),
       json::required<&C::firstRowId>("firstRowId"), json::required<&C::lastRowId>("lastRowId"),
       json::required<&C::rowCount>("rowCount"), json::required<&C::plaintextLen>("plaintextLen"),
       json::required<&C::ciphertextSha256>("ciphertextSha256")});
  return d;
}

// Plaintext of the sealed row-snapshot manifest.
struct RowSnapshotManifest {
  uint16_t version = 0;
  std::string databaseId;
  uint64_t schemaRevision = 0;
  int64_t uptoSeq = 0;
  uint64_t rowCount = 0;
  std::vector<RowSnapshotChunkDescriptor> chunks;
  friend bool operator==(const RowSnapshotManifest&, const RowSnapshotManifest&) = default;
};
inline const json::Record<RowSnapshotManifest>& json_descriptor(std::type_identity<RowSnapshotManifest>) {
  using M = RowSnapshotManifest;
  static const json::Record<M> d(json::struct_name("RowSnapshotManifest"), json::kLenient,
                                 {json::required<&M::version>("version"), json::required<&M::databaseId>("databaseId"),
                                  json::required<&M::schemaRevision>("schemaRevision"),
                                  json::required<&M::uptoSeq>("uptoSeq"), json::required<&M::rowCount>("rowCount"),
                                  json::required<&M::chunks>("chunks")});
  return d;
}

// One chunk of a note-catalog snapshot. Its keys are snake_case like the
// note manifest around it; the lowerCamelCase spellings are not aliases.
struct NoteSnapshotChunkDescriptor {
  uint32_t index = 0;
  std::string blob_id;
  std::string sha256;  // lower-case hex of the sealed chunk blob
  uint64_t register_count = 0;
  friend bool operator==(const NoteSnapshotChunkDescriptor&, const NoteSnapshotChunkDescriptor&) = default;
};
inline const json::Record<NoteSnapshotChunkDescriptor>& json_descriptor(
    std::type_identity<NoteSnapshotChunkDescriptor>) {
  using C = NoteSnapshotChunkDescriptor;
  static const json::Record<C> d(json::struct_name("NoteSnapshotChunkDescriptor"), json::kLenient,
                                 {json::required<&C::index>("index"), json::required<&C::blob_id>("blob_id"),
                                  json::required<&C::sha256>("sha256"),
                                  json::required<&C::register_count>("register_count")});
  return d;
}

}  // namespace morva::codecs

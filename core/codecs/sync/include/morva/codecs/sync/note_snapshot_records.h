#pragma once
// The plaintexts of a note-catalog snapshot as the note room stores them in
// relay blobs: the manifest that lists the chunks, and one chunk of
// registers. Like the chunk descriptors inside them their keys are
// snake_case; the lowerCamelCase spellings are not aliases.
//
// Readers check the form only; the note room checks that the chunks agree
// with their manifest and the row store checks every register.
#include <cstdint>
#include <string>
#include <vector>

#include "morva/codecs/sync/json_io.h"
#include "morva/codecs/sync/note_records.h"
#include "morva/codecs/sync/snapshot_records.h"

namespace morva::codecs {

// Plaintext of the sealed manifest blob of one note snapshot.
struct NoteSnapshotManifest {
  uint16_t version = 0;
  std::string notebook_id;
  int64_t upto_seq = 0;
  uint64_t register_count = 0;       // registers of the whole snapshot
  std::string canonical_hash;        // 64 lower-case hex digits
  std::vector<NoteSnapshotChunkDescriptor> chunks;  // in index order
  friend bool operator==(const NoteSnapshotManifest&, const NoteSnapshotManifest&) = default;
};
inline const json::Record<NoteSnapshotManifest>& json_descriptor(std::type_identity<NoteSnapshotManifest>) {
  using M = NoteSnapshotManifest;
  static const json::Record<M> d(json::struct_name("NoteSnapshotManifest"), json::kLenient,
                                 {json::required<&M::version>("version"),
                                  json::required<&M::notebook_id>("notebook_id"),
                                  json::required<&M::upto_seq>("upto_seq"),
                                  json::required<&M::register_count>("register_count"),
                                  json::required<&M::canonical_hash>("canonical_hash"),
                                  json::required<&M::chunks>("chunks")});
  return d;
}

// Plaintext of one sealed chunk blob: registers in canonical order.
struct NoteSnapshotChunk {
  uint16_t version = 0;
  std::string notebook_id;
  int64_t upto_seq = 0;
  uint32_t index = 0;
  std::vector<NoteSnapshotRegister> registers;
  friend bool operator==(const NoteSnapshotChunk&, const NoteSnapshotChunk&) = default;
};
inline const json::Record<NoteSnapshotChunk>& json_descriptor(std::type_identity<NoteSnapshotChunk>) {
  using C = NoteSnapshotChunk;
  static const json::Record<C> d(json::struct_name("NoteSnapshotChunk"), json::kLenient,
                                 {json::required<&C::version>("version"),
                                  json::required<&C::notebook_id>("notebook_id"),
                                  json::required<&C::upto_seq>("upto_seq"), json::required<&C::index>("index"),
                                  json::required<&C::registers>("registers")});
  return d;
}

}  // namespace morva::codecs

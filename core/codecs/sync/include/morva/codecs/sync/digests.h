#pragma once
// Digests and byte forms computed over the row store's and the rooms' own
// data: the canonical hash of a note-catalog snapshot, the byte form of a
// state vector, and the text form of one read-only SQL result value. (The
// short hash behind derived SQL names is the row store's schema code.)
//
// Every byte here is compared across devices or kept in stored names;
// none of these forms may change.
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "morva/codecs/sync/note_records.h"
#include "morva/codecs/sync/room_records.h"
#include "support/bytes.h"

namespace morva::codecs {

// A running SHA-256 over the framed stream of one note snapshot: the
// domain "morva.note-snapshot.v1", the notebook id, the upto sequence, the
// register count, then every register. Fields are framed by their length
// (8 bytes big-endian); bare integers are 8 bytes big-endian. Streams: only
// the SHA-256 state is kept.
class NoteSnapshotHasher {
 public:
  NoteSnapshotHasher();
  void update(support::ByteView bytes);
  void update_framed(support::ByteView bytes);
  void update_be64(uint64_t v);
  // Ends the digest: 64 lower-case hex digits.
  std::string finish() &&;

 private:
  crypto_hash_sha256_state state_;
};

// A hasher that has taken in the header of one snapshot. `register_count`
// is the number of registers the caller then feeds, in ascending order of
// (noteId, fieldId) so that equal snapshots hash equally.
NoteSnapshotHasher note_snapshot_hasher(std::string_view notebook_id, int64_t upto_seq, uint64_t register_count);
void hash_note_snapshot_register(NoteSnapshotHasher& h, const NoteSnapshotRegister& reg);
std::string finish_note_snapshot_hash(NoteSnapshotHasher h);

// Appends the byte form of a version vector: entry count, then per entry
// the peer id (LEB128) and the zigzag-encoded counter (LEB128). Entries go
// in ascending peer order so that equal vectors give equal bytes.
void append_state_vector(support::Bytes& out, const PeerCounters& vv);

// ---- One value of a read-only SQL result.

using SqlValue = std::variant<std::monostate, int64_t, double, std::string, support::Bytes>;

struct SqlCell {
  std::string kind;                  // "null", "integer", "real", "text" or "blob"
  std::optional<std::string> value;  // absent for "null"
  friend bool operator==(const SqlCell&, const SqlCell&) = default;
};

// Integers in decimal; reals in the shortest text that reads back, never
// with an exponent ("inf"/"-inf" for the infinities); text unchanged;
// blobs in standard padded Base64.
SqlCell sql_cell(const SqlValue& v);

}  // namespace morva::codecs

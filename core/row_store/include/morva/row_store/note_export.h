#pragma once
// Reading one notebook's note registers as snapshot material: a chunked
// export inside one read transaction on a connection of its own, so every
// chunk and the pinned count see one state of the registers, and the
// fingerprint of one structural field over the notebook's notes. The two
// device-local fields "word_count" and "excerpt" never take part.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/sync/note_records.h"
#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"

namespace morva::row_store {

class RowStore;

struct NoteSnapshotHeader {
  std::string notebook_id;
  int64_t horizon = 0;
  uint64_t register_count = 0;
  friend bool operator==(const NoteSnapshotHeader&, const NoteSnapshotHeader&) = default;
};

struct NoteSnapshotCursor {
  std::string note_id;
  std::string field_id;
  friend bool operator==(const NoteSnapshotCursor&, const NoteSnapshotCursor&) = default;
};

struct NoteSnapshotExportChunk {
  std::vector<codecs::NoteSnapshotRegister> registers;  // ascending (note id, field id)
  std::optional<NoteSnapshotCursor> next_cursor;        // present exactly when more may follow
};

class NoteSnapshotExport {
 public:
  static constexpr size_t kDefaultChunkBound = 524288;
  static constexpr size_t kMaxChunkRegisters = 1000;

  // Opens a connection of its own, begins a read transaction and pins the
  // notebook's register count; any failure rolls the transaction back.
  static Result<NoteSnapshotExport> begin(const RowStore& store, std::string notebook_id, int64_t horizon);
  static Result<NoteSnapshotExport> begin_on(Db db, std::string notebook_id, int64_t horizon);

  NoteSnapshotExport(NoteSnapshotExport&&) noexcept = default;
  NoteSnapshotExport& operator=(NoteSnapshotExport&&) = delete;
  // An export dropped without finish or abort is rolled back.
  ~NoteSnapshotExport();

  const NoteSnapshotHeader& header() const { return header_; }
  void set_chunk_bound(size_t bound) { chunk_bound_ = bound; }

  // The next chunk, none once exhausted. On an error the cursor and the
  // count stay, so the same chunk can be asked for again.
  Result<std::optional<NoteSnapshotExportChunk>> next_chunk();
  // COMMIT when every pinned register was handed out and the last chunk was
  // read; otherwise ROLLBACK and "note snapshot export count does not match
  // its pinned header".
  Result<NoteSnapshotHeader> finish() &&;
  // ROLLBACK unless already ended; never fails.
  void abort() &&;

 private:
  NoteSnapshotExport(Db db, NoteSnapshotHeader header) : db_(std::move(db)), header_(std::move(header)) {}
  Db db_;
  NoteSnapshotHeader header_;
  std::optional<NoteSnapshotCursor> cursor_;
  size_t chunk_bound_ = kDefaultChunkBound;
  uint64_t exported_ = 0;
  bool started_ = false;
  bool exhausted_ = false;
  bool finished_ = false;
};

// One register from the columns note_id, field_id, value, hlc_wall,
// hlc_counter, actor_id, tombstone (in this order, from column 0).
Result<codecs::NoteSnapshotRegister> read_note_register(const Stmt& row);

// The notebook's registers (without "word_count" and "excerpt") as one
// snapshot at `horizon` would carry them. Requires: the caller reads inside
// one transaction, so the count and the hashed registers agree.
struct NoteProjectionDigest {
  uint64_t note_count = 0;      // distinct notes among the registers
  uint64_t register_count = 0;
  std::string canonical_hash;   // the snapshot hash, 64 lower-case hex digits
};
Result<NoteProjectionDigest> note_projection_digest(Db& db, std::string_view notebook_id, int64_t horizon);

// SHA-256 over the JSON text [[note ids…],[registers of the field…]] of the
// notebook's notes, for "parent_id", "sort_key" or "trashed": 64 lower-case
// hex digits. Two devices with the same registers compute the same value.
Result<std::string> note_projection_component_hash(Db& db, std::string_view notebook_id, std::string_view field);

}  // namespace morva::row_store

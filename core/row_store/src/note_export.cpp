#include "morva/row_store/note_export.h"

#include <limits>

#include "morva/codecs/sync/digests.h"
#include "morva/codecs/sync/json_io.h"
#include "morva/row_store/row_store.h"
#include "support/encoding.h"
#include "support/json/json.h"
#include "support/sha256.h"
#include "support/utf8.h"
#include "try.h"

namespace morva::row_store {

namespace {

constexpr size_t kReservedBytes = 512;
constexpr size_t kMaxNotebookIdBytes = 512;

Result<void> check_notebook_id(std::string_view id) {
  if (support::trim_unicode_space(id).empty() || id.size() > kMaxNotebookIdBytes)
    return support::fail(schema_error("notebook id is empty or exceeds its bound"));
  return {};
}

}  // namespace

Result<codecs::NoteSnapshotRegister> read_note_register(const Stmt& row) {
  codecs::NoteSnapshotRegister r;
  auto note = row.get_text(0);
  auto field = row.get_text(1);
  if (!note) return support::fail(note.error());
  if (!field) return support::fail(field.error());
  r.noteId = std::move(*note);
  r.fieldId = std::move(*field);
  if (!row.is_null(2)) {
    auto value = row.get_bytes(2);
    if (!value) return support::fail(value.error());
    r.value = std::move(*value);
  }
  auto wall = row.get_int(3);
  auto counter = row.get_int(4);
  auto actor = row.get_bytes(5);
  auto tombstone = row.get_int(6);
  if (!wall) return support::fail(wall.error());
  if (!counter) return support::fail(counter.error());
  if (!actor) return support::fail(actor.error());
  if (!tombstone) return support::fail(tombstone.error());
  r.hlcWall = *wall;
  r.hlcCounter = *counter;
  r.actorId = std::move(*actor);
  r.tombstone = *tombstone != 0;
  return r;
}

namespace {

constexpr const char* kRegisterColumns =
    "SELECT r.note_id,r.field_id,r.value,r.hlc_wall,r.hlc_counter,r.actor_id,r.tombstone FROM morva_note_registers r "
    "JOIN _morva_note_bindings b USING(note_id) WHERE b.notebook_id=?1 ";

}  // namespace

Result<NoteSnapshotExport> NoteSnapshotExport::begin(const RowStore& store, std::string notebook_id, int64_t horizon) {
  auto db = store.query_connection();
  if (!db) return support::fail(db.error());
  return begin_on(std::move(*db), std::move(notebook_id), horizon);
}

Result<NoteSnapshotExport> NoteSnapshotExport::begin_on(Db db, std::string notebook_id, int64_t horizon) {
  RS_TRY(db.exec("BEGIN"));
  auto count = [&]() -> Result<uint64_t> {
    RS_TRY(check_notebook_id(notebook_id));
    if (horizon < 0) return support::fail(schema_error("note snapshot horizon cannot be negative"));
    auto st = db.prepare(
        "SELECT COUNT(*) FROM morva_note_registers r JOIN _morva_note_bindings b USING(note_id) WHERE "
        "b.notebook_id=?1 AND r.field_id NOT IN ('word_count','excerpt')");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return support::fail(schema_error("note snapshot count is missing"));
    auto n = st->get_int(0);
    if (!n) return support::fail(n.error());
    if (*n < 0) return support::fail(schema_error("note snapshot register count is invalid"));
    return static_cast<uint64_t>(*n);
  }();
  if (!count) {
    (void)db.exec("ROLLBACK");
    return support::fail(count.error());
  }
  return NoteSnapshotExport(std::move(db), NoteSnapshotHeader{std::move(notebook_id), horizon, *count});
}

NoteSnapshotExport::~NoteSnapshotExport() {
  if (!finished_ && db_.handle()) (void)db_.exec("ROLLBACK");
}

Result<std::optional<NoteSnapshotExportChunk>> NoteSnapshotExport::next_chunk() {
  if (exhausted_) return std::optional<NoteSnapshotExportChunk>();
  RS_TRY(check_notebook_id(header_.notebook_id));
  if (chunk_bound_ <= kReservedBytes) return support::fail(schema_error("note snapshot export chunk bound is too small"));
  auto st = db_.prepare(std::string(kRegisterColumns) +
                        "AND r.field_id NOT IN ('word_count','excerpt') AND (?2 IS NULL OR r.note_id > ?2 OR "
                        "(r.note_id = ?2 AND r.field_id > ?3)) ORDER BY r.note_id,r.field_id LIMIT ?4");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, header_.notebook_id));
  RS_TRY(st->bind(2, cursor_ ? SqlValue(cursor_->note_id) : SqlValue(SqlNull{})));
  RS_TRY(st->bind(3, cursor_ ? SqlValue(cursor_->field_id) : SqlValue(SqlNull{})));
  RS_TRY(st->bind_int(4, static_cast<int64_t>(kMaxChunkRegisters + 1)));
  NoteSnapshotExportChunk chunk;
  size_t size = kReservedBytes;
  bool more = false;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    if (chunk.registers.size() == kMaxChunkRegisters) {
      more = true;
      break;
    }
    auto reg = read_note_register(*st);
    if (!reg) return support::fail(reg.error());
    const std::string json = codecs::to_json(*reg);
    const size_t grown = size > std::numeric_limits<size_t>::max() - json.size() - 1
                             ? std::numeric_limits<size_t>::max()
                             : size + json.size() + 1;
    if (grown > chunk_bound_) {
      if (chunk.registers.empty())
        return support::fail(schema_error("one note snapshot register exceeds the chunk bound"));
      more = true;
      break;
    }
    size = grown;
    chunk.registers.push_back(std::move(*reg));
  }
  if (started_ && chunk.registers.empty())
    return support::fail(schema_error("note snapshot export cursor made no progress"));
  if (exported_ > std::numeric_limits<uint64_t>::max() - chunk.registers.size())
    return support::fail(schema_error("note snapshot export register count overflow"));
  exported_ += chunk.registers.size();
  started_ = true;
  if (more) {
    const auto& last = chunk.registers.back();
    chunk.next_cursor = NoteSnapshotCursor{last.noteId, last.fieldId};
  } else {
    exhausted_ = true;
  }
  cursor_ = chunk.next_cursor;
  return std::optional<NoteSnapshotExportChunk>(std::move(chunk));
}

Result<NoteSnapshotHeader> NoteSnapshotExport::finish() && {
  if (exhausted_ && exported_ == header_.register_count) {
    auto done = db_.exec("COMMIT");
    if (!done) return support::fail(done.error());
    finished_ = true;
    return header_;
  }
  (void)db_.exec("ROLLBACK");
  finished_ = true;
  return support::fail(schema_error("note snapshot export count does not match its pinned header"));
}

void NoteSnapshotExport::abort() && {
  if (finished_) return;
  (void)db_.exec("ROLLBACK");
  finished_ = true;
}

Result<std::string> note_projection_component_hash(Db& db, std::string_view notebook_id, std::string_view field) {
  RS_TRY(check_notebook_id(notebook_id));
  if (field != "parent_id" && field != "sort_key" && field != "trashed")
    return support::fail(schema_error("note projection component field is unsupported"));
  support::Sha256 digest;
  digest.update("[[");
  {
    auto st = db.prepare(
        "SELECT DISTINCT r.note_id FROM morva_note_registers r JOIN _morva_note_bindings b USING(note_id) WHERE "
        "b.notebook_id=?1 AND r.field_id NOT IN ('word_count','excerpt') ORDER BY r.note_id");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    for (bool first = true;; first = false) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto id = st->get_text(0);
      if (!id) return support::fail(id.error());
      const std::string text = (first ? "" : ",") + support::json::write_text(*id);
      digest.update(text);
    }
  }
  digest.update("],[");
  {
    auto st = db.prepare(std::string(kRegisterColumns) + "AND r.field_id=?2 ORDER BY r.note_id,r.field_id");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    RS_TRY(st->bind_text(2, field));
    for (bool first = true;; first = false) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto reg = read_note_register(*st);
      if (!reg) return support::fail(reg.error());
      const std::string text = (first ? "" : ",") + codecs::to_json(*reg);
      digest.update(text);
    }
  }
  digest.update("]]");
  return support::to_hex(digest.finish());
}

Result<NoteProjectionDigest> note_projection_digest(Db& db, std::string_view notebook_id, int64_t horizon) {
  RS_TRY(check_notebook_id(notebook_id));
  NoteProjectionDigest out;
  {
    auto st = db.prepare(
        "SELECT count(*),count(DISTINCT r.note_id) FROM morva_note_registers r JOIN _morva_note_bindings b "
        "USING(note_id) WHERE b.notebook_id=?1 AND r.field_id NOT IN ('word_count','excerpt')");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    auto registers = st->get_int(0);
    if (!registers) return support::fail(registers.error());
    auto notes = st->get_int(1);
    if (!notes) return support::fail(notes.error());
    out.register_count = static_cast<uint64_t>(*registers);
    out.note_count = static_cast<uint64_t>(*notes);
  }
  auto hasher = codecs::note_snapshot_hasher(notebook_id, horizon, out.register_count);
  auto st = db.prepare(std::string(kRegisterColumns) +
                       "AND r.field_id NOT IN ('word_count','excerpt') ORDER BY r.note_id,r.field_id");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  uint64_t fed = 0;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    auto reg = read_note_register(*st);
    if (!reg) return support::fail(reg.error());
    codecs::hash_note_snapshot_register(hasher, *reg);
    ++fed;
  }
  if (fed != out.register_count) {
    return support::fail(schema_error("note snapshot export count does not match its pinned header"));
  }
  out.canonical_hash = codecs::finish_note_snapshot_hash(std::move(hasher));
  return out;
}

}  // namespace morva::row_store

#include "morva/note_catalog/snapshot.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "morva/codecs/sync/digests.h"
#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/moves.h"
#include "morva/row_store/note_export.h"
#include "morva/row_store/schema.h"
#include "support/uuid.h"
#include "try.h"

namespace morva::row_store::note_catalog {

namespace {

constexpr std::string_view kStagePrefix = "__morva_note_snapshot_stage_";
constexpr std::array<std::string_view, 4> kClearableFields = {"icon", "cover", "parent_id", "body_revision"};
constexpr size_t kCatalogPage = 256;

const RowStoreError kInvalidRegister = schema_error("note snapshot contains an invalid register");

// (note id, field id) compared as bytes, a proper prefix first.
bool key_less(std::string_view a_note, std::string_view a_field, std::string_view b_note,
              std::string_view b_field) {
  if (int c = a_note.compare(b_note); c != 0) return c < 0;
  return a_field.compare(b_field) < 0;
}

RowStoreError serialization_error(std::string cause) {
  return RowStoreError(RowStoreError::Kind::Serialization, std::move(cause));
}

Result<void> exec_bound(Db& db, const std::string& sql, std::string_view first) {
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, first));
  return st->run();
}

Result<void> bind_register(Stmt& st, const NoteSnapshotRegister& reg) {
  RS_TRY(st.reset());
  RS_TRY(st.bind_text(1, reg.noteId));
  RS_TRY(st.bind_text(2, reg.fieldId));
  RS_TRY(st.bind(3, reg.value ? SqlValue(*reg.value) : SqlValue(SqlNull{})));
  RS_TRY(st.bind_int(4, reg.hlcWall));
  RS_TRY(st.bind_int(5, reg.hlcCounter));
  RS_TRY(st.bind(6, SqlValue(reg.actorId)));
  RS_TRY(st.bind_int(7, reg.tombstone ? 1 : 0));
  return {};
}

// The registers of the notes of `notebook_id` that have an outbox entry
// without a replayable copy. Such an entry cannot be replayed, so the
// local registers of its note are kept through the swap instead.
Result<std::vector<NoteSnapshotRegister>> registers_of_unreplayable_notes(Db& db, std::string_view notebook_id) {
  auto st = db.prepare(
      "SELECT r.note_id,r.field_id,r.value,r.hlc_wall,r.hlc_counter,r.actor_id,r.tombstone FROM morva_note_registers r "
      "JOIN _morva_note_bindings b ON b.note_id=r.note_id AND b.notebook_id=?1 WHERE r.note_id IN (SELECT note_id "
      "FROM morva_note_outbox WHERE notebook_id=?1 AND local_op IS NULL) ORDER BY r.note_id,r.field_id");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  std::vector<NoteSnapshotRegister> out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return out;
    if (out.size() >= kMaxReplayEntries * kNoteFields.size()) {
      return support::fail(schema_error("note snapshot replay exceeds pending operation bound"));
    }
    auto reg = read_note_register(*st);
    if (!reg) return support::fail(reg.error());
    out.push_back(std::move(*reg));
  }
}

// Merges kept local registers over the installed ones by stamp order; a
// note no other notebook holds is bound to this one again.
Result<void> restore_local_registers(Db& db, std::string_view notebook_id,
                                     const std::vector<NoteSnapshotRegister>& kept) {
  if (kept.empty()) return {};
  auto bind = db.prepare("INSERT OR IGNORE INTO _morva_note_bindings(note_id,notebook_id) VALUES(?1,?2)");
  if (!bind) return support::fail(bind.error());
  auto bound_here = db.prepare("SELECT 1 FROM _morva_note_bindings WHERE note_id=?1 AND notebook_id=?2");
  if (!bound_here) return support::fail(bound_here.error());
  auto writer = RegisterWriter::prepare(db);
  if (!writer) return support::fail(writer.error());
  std::string_view current;
  bool here = false;
  for (const NoteSnapshotRegister& reg : kept) {
    if (reg.noteId != current) {
      current = reg.noteId;
      RS_TRY(bind->reset());
      RS_TRY(bind->bind_text(1, reg.noteId));
      RS_TRY(bind->bind_text(2, notebook_id));
      RS_TRY(bind->run());
      RS_TRY(bound_here->reset());
      RS_TRY(bound_here->bind_text(1, reg.noteId));
      RS_TRY(bound_here->bind_text(2, notebook_id));
      auto found = bound_here->step();
      if (!found) return support::fail(found.error());
      here = *found;
    }
    if (!here) continue;
    auto wrote = writer->put(reg.noteId, reg.fieldId, reg.value, NoteStamp{reg.hlcWall, reg.hlcCounter, reg.actorId},
                             reg.tombstone);
    if (!wrote) return support::fail(wrote.error());
  }
  return {};
}

}  // namespace

Result<void> validate_snapshot_register(const NoteSnapshotRegister& reg) {
  RS_TRY(validate_id(reg.noteId, "note id"));
  if (!is_note_field(reg.fieldId)) return support::fail(kInvalidRegister);
  if (reg.hlcWall < 0 || reg.hlcCounter < 0 || reg.actorId.size() != 32) return support::fail(kInvalidRegister);
  if (reg.tombstone && std::find(kClearableFields.begin(), kClearableFields.end(), reg.fieldId) ==
                           kClearableFields.end()) {
    return support::fail(kInvalidRegister);
  }
  if (reg.value && reg.value->size() > kMaxSnapshotValueBytes) return support::fail(kInvalidRegister);
  if (reg.tombstone == reg.value.has_value()) {
    return support::fail(schema_error("note snapshot register value/tombstone mismatch"));
  }
  return {};
}

Result<void> validate_snapshot(const NoteSnapshot& snapshot) {
  if (snapshot.version != 1 || snapshot.upto_seq < 0) {
    return support::fail(schema_error("unsupported note snapshot version or horizon"));
  }
  RS_TRY(validate_id(snapshot.notebook_id, "notebook id"));
  if (snapshot.register_count != snapshot.registers.size()) {
    return support::fail(schema_error("note snapshot register count mismatch"));
  }
  for (size_t i = 0; i < snapshot.registers.size(); ++i) {
    const auto& reg = snapshot.registers[i];
    RS_TRY(validate_snapshot_register(reg));
    if (i > 0) {
      const auto& prev = snapshot.registers[i - 1];
      if (!key_less(prev.noteId, prev.fieldId, reg.noteId, reg.fieldId)) {
        return support::fail(schema_error("note snapshot registers are not strictly ordered"));
      }
    }
  }
  if (snapshot_hash(snapshot.notebook_id, snapshot.upto_seq, snapshot.registers) != snapshot.canonical_hash) {
    return support::fail(schema_error("note snapshot canonical hash mismatch"));
  }
  return {};
}

std::string snapshot_hash(std::string_view notebook_id, int64_t upto_seq,
                          std::span<const NoteSnapshotRegister> registers) {
  auto hasher = codecs::note_snapshot_hasher(notebook_id, upto_seq, registers.size());
  for (const auto& reg : registers) codecs::hash_note_snapshot_register(hasher, reg);
  return codecs::finish_note_snapshot_hash(std::move(hasher));
}

bool is_snapshot_stage_name(std::string_view name) {
  if (name.size() != 60 || !name.starts_with(kStagePrefix)) return false;
  // 32 lower-case hex digits always read as a UUID without hyphens.
  return std::all_of(name.begin() + kStagePrefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> snapshot_stage_table(std::string_view name) {
  if (!is_snapshot_stage_name(name)) return support::fail(schema_error("note snapshot stage name is invalid"));
  return schema::quote_identifier(name);
}

std::string new_snapshot_stage_name(const support::Clock& clock) {
  std::string id = support::Uuid::v7(clock).to_string();
  std::erase(id, '-');
  return std::string(kStagePrefix) + id;
}

Result<void> create_note_snapshot_stage(Db& db, std::string_view stage_name) {
  auto q = snapshot_stage_table(stage_name);
  if (!q) return support::fail(q.error());
  return db.exec("CREATE TABLE " + *q +
                 " (note_id TEXT NOT NULL,field_id TEXT NOT NULL,value BLOB,hlc_wall INTEGER NOT NULL,hlc_counter "
                 "INTEGER NOT NULL,actor_id BLOB NOT NULL,tombstone INTEGER NOT NULL CHECK(tombstone IN (0,1)),PRIMARY "
                 "KEY(note_id,field_id))");
}

Result<void> drop_note_snapshot_stage(Db& db, std::string_view stage_name) {
  auto q = snapshot_stage_table(stage_name);
  if (!q) return support::fail(q.error());
  return db.exec("DROP TABLE IF EXISTS " + *q);
}

Result<void> stage_note_snapshot_chunk(Db& db, std::string_view stage_name,
                                       std::span<const NoteSnapshotRegister> registers) {
  auto q = snapshot_stage_table(stage_name);
  if (!q) return support::fail(q.error());
  return in_immediate_tx(db, [&]() -> Result<void> {
    std::optional<std::pair<std::string, std::string>> last;
    {
      auto st = db.prepare("SELECT note_id,field_id FROM " + *q + " ORDER BY note_id DESC,field_id DESC LIMIT 1");
      if (!st) return support::fail(st.error());
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (*row) {
        auto note = st->get_text(0);
        if (!note) return support::fail(note.error());
        auto field = st->get_text(1);
        if (!field) return support::fail(field.error());
        last.emplace(std::move(*note), std::move(*field));
      }
    }
    auto insert = db.prepare("INSERT INTO " + *q +
                             "(note_id,field_id,value,hlc_wall,hlc_counter,actor_id,tombstone) "
                             "VALUES(?1,?2,?3,?4,?5,?6,?7)");
    if (!insert) return support::fail(insert.error());
    for (const auto& reg : registers) {
      RS_TRY(validate_snapshot_register(reg));
      if (last && !key_less(last->first, last->second, reg.noteId, reg.fieldId)) {
        return support::fail(schema_error("note snapshot registers are not strictly ordered"));
      }
      RS_TRY(bind_register(*insert, reg));
      RS_TRY(insert->run());
      last.emplace(reg.noteId, reg.fieldId);
    }
    return {};
  });
}

Result<void> install_note_snapshot(Db& db, std::string_view notebook_id, int64_t upto_seq, uint64_t register_count,
                                   std::string_view quoted_stage, std::string_view canonical_hash,
                                   const support::Clock& clock) {
  const std::string stage(quoted_stage);
  {
    auto hasher = codecs::note_snapshot_hasher(notebook_id, upto_seq, register_count);
    uint64_t n = 0;
    std::optional<std::pair<std::string, std::string>> prev;
    auto st = db.prepare("SELECT note_id,field_id,value,hlc_wall,hlc_counter,actor_id,tombstone FROM " + stage +
                         " ORDER BY note_id,field_id");
    if (!st) return support::fail(st.error());
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto reg = read_note_register(*st);
      if (!reg) return support::fail(reg.error());
      RS_TRY(validate_snapshot_register(*reg));
      if (prev && !key_less(prev->first, prev->second, reg->noteId, reg->fieldId)) {
        return support::fail(schema_error("note snapshot staged registers are not strictly ordered"));
      }
      codecs::hash_note_snapshot_register(hasher, *reg);
      if (n == std::numeric_limits<uint64_t>::max()) {
        return support::fail(schema_error("note snapshot register count overflow"));
      }
      ++n;
      prev.emplace(std::move(reg->noteId), std::move(reg->fieldId));
    }
    if (n != register_count || codecs::finish_note_snapshot_hash(std::move(hasher)) != canonical_hash) {
      return support::fail(schema_error("note snapshot staged count or canonical hash mismatch"));
    }
  }

  auto kept = registers_of_unreplayable_notes(db, notebook_id);
  if (!kept) return support::fail(kept.error());

  static constexpr std::string_view kClear[] = {
      "DELETE FROM _morva_note_fts WHERE notebook_id=?1",
      "DELETE FROM _morva_note_backlinks WHERE notebook_id=?1",
      "DELETE FROM _morva_note_references WHERE notebook_id=?1",
      "DELETE FROM _morva_note_derived WHERE notebook_id=?1",
      "DELETE FROM _morva_note_projection_rebuild_batches WHERE notebook_id=?1",
      "DELETE FROM _morva_note_projection_rebuilds WHERE notebook_id=?1",
      "DELETE FROM morva_note_catalog WHERE notebook_id=?1",
      // Registers are found through the bindings, so they go first.
      "DELETE FROM morva_note_registers WHERE note_id IN (SELECT note_id FROM _morva_note_bindings WHERE "
      "notebook_id=?1)",
      "DELETE FROM _morva_note_bindings WHERE notebook_id=?1",
  };
  for (std::string_view sql : kClear) RS_TRY(exec_bound(db, std::string(sql), notebook_id));

  // A staged note still bound to another notebook is left there: the
  // binding changes only through a move, and failing here would refuse
  // every snapshot of this notebook until that move is seen on both sides.
  RS_TRY(exec_bound(db,
                    "INSERT INTO _morva_note_bindings(note_id,notebook_id) SELECT s.note_id,?1 FROM " + stage +
                        " AS s WHERE NOT EXISTS (SELECT 1 FROM _morva_note_bindings AS b WHERE b.note_id=s.note_id) "
                        "GROUP BY s.note_id ORDER BY s.note_id",
                    notebook_id));
  RS_TRY(exec_bound(db,
                    "INSERT INTO morva_note_registers(note_id,field_id,value,hlc_wall,hlc_counter,actor_id,tombstone) "
                    "SELECT s.note_id,s.field_id,s.value,s.hlc_wall,s.hlc_counter,s.actor_id,s.tombstone FROM " +
                        stage +
                        " AS s JOIN _morva_note_bindings AS b ON b.note_id=s.note_id AND b.notebook_id=?1 "
                        "ORDER BY s.note_id,s.field_id",
                    notebook_id));
  RS_TRY(restore_local_registers(db, notebook_id, *kept));

  std::string cursor;
  auto page = db.prepare(
      "SELECT note_id FROM _morva_note_bindings WHERE notebook_id=?1 AND note_id>?2 ORDER BY note_id LIMIT 256");
  if (!page) return support::fail(page.error());
  for (;;) {
    std::vector<std::string> ids;
    RS_TRY(page->reset());
    RS_TRY(page->bind_text(1, notebook_id));
    RS_TRY(page->bind_text(2, cursor));
    for (;;) {
      auto row = page->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto id = page->get_text(0);
      if (!id) return support::fail(id.error());
      ids.push_back(std::move(*id));
    }
    if (ids.empty()) break;
    static_assert(kCatalogPage == 256);
    for (const auto& id : ids) {
      auto g = materialize_catalog_row(db, id, notebook_id);
      if (!g) return support::fail(g.error());
    }
    cursor = ids.back();
  }

  RS_TRY(replay_pending_note_ops(db, notebook_id, clock));
  return db.exec("DROP TABLE " + stage);
}

Result<void> replay_pending_note_ops(Db& db, std::string_view notebook_id, const support::Clock& clock) {
  using Pending = std::variant<NoteOp, NoteMove>;
  std::vector<Pending> pending;
  {
    auto st = db.prepare(
        "SELECT op_id,note_id,local_op FROM morva_note_outbox WHERE notebook_id=?1 ORDER BY created_at,op_id");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    size_t rows = 0;
    uint64_t bytes = 0;
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      if (rows == kMaxReplayEntries) {
        return support::fail(schema_error("note snapshot replay exceeds pending operation bound"));
      }
      ++rows;
      auto op_id_bytes = st->get_bytes(0);
      if (!op_id_bytes) return support::fail(op_id_bytes.error());
      const std::string op_id(op_id_bytes->begin(), op_id_bytes->end());
      auto note_id = st->get_text(1);
      if (!note_id) return support::fail(note_id.error());
      auto local = st->get_optional_blob(2);
      if (!local) return support::fail(local.error());
      // An entry from before replayable copies were kept: its note's local
      // registers were carried through the swap by the install instead.
      if (!*local) continue;
      if (bytes > std::numeric_limits<uint64_t>::max() - (*local)->size()) {
        return support::fail(schema_error("note snapshot replay byte count overflow"));
      }
      bytes += (*local)->size();
      if (bytes > kMaxReplayBytes) {
        return support::fail(schema_error("note snapshot replay exceeds pending byte bound"));
      }
      if (auto op = codecs::from_json_bytes<NoteOp>(**local)) {
        RS_TRY(validate_op(*op));
        if (op->opId != op_id || op->noteId != *note_id || op->notebookId != notebook_id) {
          return support::fail(schema_error("pending note replay payload disagrees with its outbox row"));
        }
        pending.emplace_back(std::move(*op));
        continue;
      }
      auto move = codecs::from_json_bytes<NoteMove>(**local);
      if (!move) return support::fail(serialization_error(move.error().text()));
      RS_TRY(validate_move(*move, notebook_id));
      const std::string side = move->sourceNotebookId == notebook_id ? "source" : "target";
      if (move->noteId != *note_id || op_id != "move:" + move->moveId + ":" + side) {
        return support::fail(schema_error("pending note move replay payload disagrees with its outbox row"));
      }
      pending.emplace_back(std::move(*move));
    }
  }
  for (const Pending& entry : pending) {
    if (const auto* op = std::get_if<NoteOp>(&entry)) {
      auto r = apply_note_op(db, *op);
      if (!r) return support::fail(r.error());
    } else {
      auto r = apply_note_move(db, std::get<NoteMove>(entry), notebook_id, clock);
      if (!r) return support::fail(r.error());
    }
  }
  return {};
}

Result<void> adopt_note_snapshot_stage(Db& db, std::string_view stage_name, std::string_view notebook_id,
                                       int64_t upto_seq, std::string_view canonical_hash, uint64_t register_count,
                                       const support::Clock& clock) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  if (upto_seq < 0 || canonical_hash.size() != 64) {
    return support::fail(schema_error("note snapshot stage header is invalid"));
  }
  auto q = snapshot_stage_table(stage_name);
  if (!q) return support::fail(q.error());
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto installed = install_note_snapshot(db, notebook_id, upto_seq, register_count, *q, canonical_hash, clock);
  if (!installed) {
    { auto rollback = std::move(*tx); }  // rolls back here, before the drop
    (void)db.exec("DROP TABLE IF EXISTS " + *q);
    return installed;
  }
  return tx->commit();
}

}  // namespace morva::row_store::note_catalog

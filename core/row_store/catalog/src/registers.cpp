#include "morva/note_catalog/registers.h"

#include <limits>
#include <map>

#include "morva/codecs/sync/json_io.h"
#include "try.h"

namespace morva::row_store::note_catalog {

namespace {

constexpr std::string_view kBindingSql = "SELECT notebook_id FROM _morva_note_bindings WHERE note_id=?1";

struct StoredRegister {
  std::optional<support::Bytes> value;
  bool tombstone = false;
};
using RegisterMap = std::map<std::string, StoredRegister, std::less<>>;

}  // namespace

Result<std::optional<std::string>> note_binding(Db& db, std::string_view note_id) {
  auto st = db.prepare(kBindingSql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, note_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<std::string>();
  auto notebook = st->get_text(0);
  if (!notebook) return support::fail(notebook.error());
  return std::optional<std::string>(std::move(*notebook));
}

namespace {

// The decoded value of a live register; none for an absent or cleared one.
Result<std::optional<NoteValue>> register_value(const RegisterMap& regs, std::string_view field) {
  auto it = regs.find(field);
  if (it == regs.end() || it->second.tombstone) return std::optional<NoteValue>();
  if (!it->second.value) return support::fail(schema_error("live note register has no value"));
  auto value = codecs::from_json_bytes<NoteValue>(*it->second.value);
  if (!value) return support::fail(RowStoreError(RowStoreError::Kind::Serialization, value.error().text()));
  return std::optional<NoteValue>(std::move(*value));
}

std::string field_error(std::string_view what, std::string_view field) {
  return "note field " + std::string(field) + " must be " + std::string(what);
}

Result<std::optional<std::string>> optional_text(const RegisterMap& regs, std::string_view field) {
  auto v = register_value(regs, field);
  if (!v) return support::fail(v.error());
  if (!*v || (*v)->kind == NoteValue::Kind::kNull) return std::optional<std::string>();
  if ((*v)->kind != NoteValue::Kind::kText || (*v)->text.size() > kMaxValueJsonBytes) {
    return support::fail(schema_error(field_error("optional text", field)));
  }
  return std::optional<std::string>(std::move((*v)->text));
}

Result<std::string> required_text(const RegisterMap& regs, std::string_view field) {
  auto v = register_value(regs, field);
  if (!v) return support::fail(v.error());
  if (!*v || (*v)->kind != NoteValue::Kind::kText || (*v)->text.size() > kMaxValueJsonBytes) {
    return support::fail(schema_error(field_error("text", field)));
  }
  return std::move((*v)->text);
}

Result<bool> required_bool(const RegisterMap& regs, std::string_view field) {
  auto v = register_value(regs, field);
  if (!v) return support::fail(v.error());
  if (!*v || (*v)->kind != NoteValue::Kind::kBoolean) return support::fail(schema_error(field_error("boolean", field)));
  return (*v)->boolean;
}

Result<int64_t> required_integer(const RegisterMap& regs, std::string_view field) {
  auto v = register_value(regs, field);
  if (!v) return support::fail(v.error());
  if (!*v || (*v)->kind != NoteValue::Kind::kInteger || (*v)->integer < 0) {
    return support::fail(schema_error(field_error("a non-negative integer", field)));
  }
  return (*v)->integer;
}

Result<std::optional<support::Bytes>> optional_bytes(const RegisterMap& regs, std::string_view field) {
  auto v = register_value(regs, field);
  if (!v) return support::fail(v.error());
  if (!*v || (*v)->kind == NoteValue::Kind::kNull) return std::optional<support::Bytes>();
  if ((*v)->kind != NoteValue::Kind::kBytes || (*v)->bytes.size() > kMaxValueJsonBytes) {
    return support::fail(schema_error(field_error("optional bytes", field)));
  }
  return std::optional<support::Bytes>(std::move((*v)->bytes));
}

SqlValue opt_text(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(SqlNull{}); }

}  // namespace

Result<bool> row_exists(Db& db, std::string_view sql, std::string_view first, std::optional<std::string_view> second) {
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, first));
  if (second) RS_TRY(st->bind_text(2, *second));
  return st->step();
}

Result<void> require_note_scope(Db& db, std::string_view notebook_id) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  auto found = row_exists(db, "SELECT 1 FROM _morva_note_scopes WHERE notebook_id=?1 AND allowed=1", notebook_id);
  if (!found) return support::fail(found.error());
  if (!*found) return support::fail(schema_error("note catalog notebook scope is not authenticated"));
  return {};
}

Result<void> require_note_body_scope(Db& db, std::string_view note_id, std::string_view notebook_id) {
  RS_TRY(validate_id(note_id, "note id"));
  RS_TRY(validate_id(notebook_id, "notebook id"));
  auto st = db.prepare(
      "SELECT c.notebook_id,c.trashed,c.body_state,s.allowed FROM morva_note_catalog c LEFT JOIN _morva_note_scopes s "
      "USING(notebook_id) WHERE c.note_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, note_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return support::fail(schema_error("note body key is unavailable"));
  auto notebook = st->get_text(0);
  auto trashed = st->get_int(1);
  auto state = st->get_text(2);
  if (!notebook) return support::fail(notebook.error());
  if (!trashed) return support::fail(trashed.error());
  if (!state) return support::fail(state.error());
  const bool allowed = !st->is_null(3) && st->get_int(3).value_or(0) == 1;
  if (*notebook != notebook_id || *trashed != 0 || *state != "ready" || !allowed) {
    return support::fail(schema_error("note body scope is not currently authorized"));
  }
  return {};
}

Result<void> record_note_scope(Db& db, std::string_view notebook_id, bool allowed) {
  auto st = db.prepare(
      "INSERT INTO _morva_note_scopes(notebook_id,allowed) VALUES(?1,?2) ON CONFLICT(notebook_id) DO UPDATE SET "
      "allowed=excluded.allowed");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  RS_TRY(st->bind_int(2, allowed ? 1 : 0));
  return st->run();
}

Result<uint64_t> load_metadata_generation(Db& db, std::string_view note_id) {
  auto st = db.prepare("SELECT metadata_generation FROM morva_note_catalog WHERE note_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, note_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return uint64_t{0};
  auto g = st->get_int(0);
  if (!g) return support::fail(g.error());
  if (*g < 0) return support::fail(schema_error("negative note metadata generation"));
  return static_cast<uint64_t>(*g);
}

Result<uint64_t> materialize_catalog_row(Db& db, std::string_view note_id, std::string_view notebook_id) {
  RegisterMap regs;
  {
    auto st = db.prepare(
        "SELECT field_id,value,hlc_wall,hlc_counter,actor_id,tombstone FROM morva_note_registers WHERE note_id=?1 "
        "ORDER BY field_id");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, note_id));
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto field = st->get_text(0);
      if (!field) return support::fail(field.error());
      auto value = st->get_optional_blob(1);
      if (!value) return support::fail(value.error());
      auto tomb = st->get_int(5);
      if (!tomb) return support::fail(tomb.error());
      regs[std::move(*field)] = StoredRegister{std::move(*value), *tomb != 0};
    }
  }
  for (std::string_view field : kRequiredNoteFields) {
    auto it = regs.find(field);
    if (it == regs.end() || it->second.tombstone) {
      return support::fail(schema_error("note catalog is missing required field " + std::string(field)));
    }
  }
  auto previous = load_metadata_generation(db, note_id);
  if (!previous) return support::fail(previous.error());
  const uint64_t generation = *previous == std::numeric_limits<uint64_t>::max() ? *previous : *previous + 1;

  auto parent = optional_text(regs, "parent_id");
  if (!parent) return support::fail(parent.error());
  auto kind = required_text(regs, "kind");
  if (!kind) return support::fail(kind.error());
  auto title = required_text(regs, "title");
  if (!title) return support::fail(title.error());
  auto icon = optional_text(regs, "icon");
  if (!icon) return support::fail(icon.error());
  auto cover = optional_text(regs, "cover");
  if (!cover) return support::fail(cover.error());
  auto sort_key = required_text(regs, "sort_key");
  if (!sort_key) return support::fail(sort_key.error());
  auto created = required_integer(regs, "created_at");
  if (!created) return support::fail(created.error());
  auto updated = required_integer(regs, "updated_at");
  if (!updated) return support::fail(updated.error());
  auto archived = required_bool(regs, "archived");
  if (!archived) return support::fail(archived.error());
  auto trashed = required_bool(regs, "trashed");
  if (!trashed) return support::fail(trashed.error());
  auto body_state = required_text(regs, "body_state");
  if (!body_state) return support::fail(body_state.error());
  if (*body_state != "creating" && *body_state != "ready") {
    return support::fail(schema_error("note body state must be creating or ready"));
  }
  auto revision = optional_bytes(regs, "body_revision");
  if (!revision) return support::fail(revision.error());

  auto st = db.prepare(
      "INSERT INTO morva_note_catalog(note_id,notebook_id,parent_id,kind,title,icon,cover,sort_key,created_at,"
      "updated_at,archived,trashed,body_state,body_revision,word_count,excerpt,metadata_generation) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17) ON CONFLICT(note_id) DO UPDATE SET "
      "notebook_id=excluded.notebook_id,parent_id=excluded.parent_id,kind=excluded.kind,title=excluded.title,"
      "icon=excluded.icon,cover=excluded.cover,sort_key=excluded.sort_key,created_at=excluded.created_at,"
      "updated_at=excluded.updated_at,archived=excluded.archived,trashed=excluded.trashed,"
      "body_state=excluded.body_state,body_revision=excluded.body_revision,"
      "metadata_generation=excluded.metadata_generation");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, note_id));
  RS_TRY(st->bind_text(2, notebook_id));
  RS_TRY(st->bind(3, opt_text(*parent)));
  RS_TRY(st->bind_text(4, *kind));
  RS_TRY(st->bind_text(5, *title));
  RS_TRY(st->bind(6, opt_text(*icon)));
  RS_TRY(st->bind(7, opt_text(*cover)));
  RS_TRY(st->bind_text(8, *sort_key));
  RS_TRY(st->bind_int(9, *created));
  RS_TRY(st->bind_int(10, *updated));
  RS_TRY(st->bind_int(11, *archived ? 1 : 0));
  RS_TRY(st->bind_int(12, *trashed ? 1 : 0));
  RS_TRY(st->bind_text(13, *body_state));
  RS_TRY(st->bind(14, *revision ? SqlValue(std::move(**revision)) : SqlValue(SqlNull{})));
  RS_TRY(st->bind(15, SqlValue(SqlNull{})));
  RS_TRY(st->bind(16, SqlValue(SqlNull{})));
  RS_TRY(st->bind_int(17, generation > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                              ? std::numeric_limits<int64_t>::max()
                              : static_cast<int64_t>(generation)));
  RS_TRY(st->run());
  return generation;
}

Result<RegisterWriter> RegisterWriter::prepare(Db& db) {
  auto read = db.prepare("SELECT hlc_wall,hlc_counter,actor_id FROM morva_note_registers WHERE note_id=?1 AND field_id=?2");
  if (!read) return support::fail(read.error());
  auto write = db.prepare(
      "INSERT INTO morva_note_registers(note_id,field_id,value,hlc_wall,hlc_counter,actor_id,tombstone) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(note_id,field_id) DO UPDATE SET value=excluded.value,"
      "hlc_wall=excluded.hlc_wall,hlc_counter=excluded.hlc_counter,actor_id=excluded.actor_id,"
      "tombstone=excluded.tombstone");
  if (!write) return support::fail(write.error());
  return RegisterWriter(std::move(*read), std::move(*write));
}

Result<bool> RegisterWriter::put(std::string_view note_id, std::string_view field_id,
                                 const std::optional<support::Bytes>& value, const NoteStamp& stamp, bool tombstone) {
  RS_TRY(read_.reset());
  RS_TRY(read_.bind_text(1, note_id));
  RS_TRY(read_.bind_text(2, field_id));
  auto row = read_.step();
  if (!row) return support::fail(row.error());
  if (*row) {
    auto wall = read_.get_int(0);
    if (!wall) return support::fail(wall.error());
    auto counter = read_.get_int(1);
    if (!counter) return support::fail(counter.error());
    auto stored_actor = read_.get_bytes(2);
    if (!stored_actor) return support::fail(stored_actor.error());
    if (compare_stamp(stamp, NoteStamp{*wall, *counter, std::move(*stored_actor)}) <= 0) return false;
  }
  RS_TRY(write_.reset());
  RS_TRY(write_.bind_text(1, note_id));
  RS_TRY(write_.bind_text(2, field_id));
  RS_TRY(write_.bind(3, value ? SqlValue(*value) : SqlValue(SqlNull{})));
  RS_TRY(write_.bind_int(4, stamp.wall));
  RS_TRY(write_.bind_int(5, stamp.counter));
  RS_TRY(write_.bind(6, SqlValue(stamp.actor)));
  RS_TRY(write_.bind_int(7, tombstone ? 1 : 0));
  RS_TRY(write_.run());
  return true;
}

Result<NoteApplyResult> apply_note_op(Db& db, const NoteOp& op, std::optional<int64_t> relay_seq) {
  const std::string& notebook = op.notebookId;
  const std::string& note = op.noteId;

  auto binding = note_binding(db, note);
  if (!binding) return support::fail(binding.error());
  if (*binding && **binding != notebook) {
    // A late write from the notebook the note has completely moved away
    // from is stale: it must never pull the note back.
    auto st = db.prepare(
        "SELECT 1 FROM _morva_note_move_ledger WHERE note_id=?1 AND source_notebook_id=?2 AND target_notebook_id=?3 "
        "AND source_seen=1 AND target_seen=1 ORDER BY hlc_wall DESC,hlc_counter DESC,actor_id DESC,move_id DESC "
        "LIMIT 1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, note));
    RS_TRY(st->bind_text(2, notebook));
    RS_TRY(st->bind_text(3, **binding));
    auto moved = st->step();
    if (!moved) return support::fail(moved.error());
    if (*moved) {
      auto generation = load_metadata_generation(db, note);
      if (!generation) return support::fail(generation.error());
      return NoteApplyResult{true, {}, *generation};
    }
    return support::fail(schema_error("note id is already bound to another notebook"));
  }
  if (!*binding) {
    auto st = db.prepare("INSERT INTO _morva_note_bindings(note_id,notebook_id) VALUES(?1,?2)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, note));
    RS_TRY(st->bind_text(2, notebook));
    RS_TRY(st->run());
  }
  auto actor = decode_actor(op.actorPub);
  if (!actor) return support::fail(actor.error());
  const NoteStamp incoming{op.hlcWall, op.hlcCounter, support::Bytes(actor->begin(), actor->end())};

  auto writer = RegisterWriter::prepare(db);
  if (!writer) return support::fail(writer.error());

  bool changed = false;
  for (const NoteFieldChange& change : op.fields) {
    std::optional<support::Bytes> value;
    if (!change.tombstone) {
      const std::string json = encode_value(change.value);
      value.emplace(json.begin(), json.end());
    }
    auto wrote = writer->put(note, change.fieldId, value, incoming, change.tombstone);
    if (!wrote) return support::fail(wrote.error());
    if (!*wrote) continue;
    changed = true;
  }

  uint64_t generation = 0;
  if (changed) {
    auto g = materialize_catalog_row(db, note, notebook);
    if (!g) return support::fail(g.error());
    generation = *g;
  } else {
    auto g = load_metadata_generation(db, note);
    if (!g) return support::fail(g.error());
    generation = *g;
  }
  NoteApplyResult result;
  result.duplicate = !changed;
  if (changed) result.changedNoteIds.push_back(note);
  result.generation = relay_seq && *relay_seq >= 0 ? static_cast<uint64_t>(*relay_seq) : generation;
  return result;
}

}  // namespace morva::row_store::note_catalog

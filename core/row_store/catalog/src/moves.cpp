#include "morva/note_catalog/moves.h"

#include <algorithm>

#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/local_commit.h"
#include "morva/row_store/clock.h"
#include "support/encoding.h"
#include "try.h"

namespace morva::row_store::note_catalog {

namespace {

constexpr std::string_view kLatestOrder = "ORDER BY hlc_wall DESC,hlc_counter DESC,actor_id DESC,move_id DESC";

SqlValue opt_text(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(SqlNull{}); }

// The eight stored values of a ledger row against the move's.
Result<bool> same_move_data(const Stmt& st, const NoteMove& move, const ActorBytes& actor) {
  auto note = st.get_text(0);
  auto source = st.get_text(1);
  auto target = st.get_text(2);
  auto parent = st.get_optional_text(3);
  auto sort_key = st.get_text(4);
  auto stored_actor = st.get_bytes(5);
  auto wall = st.get_int(6);
  auto counter = st.get_int(7);
  if (!note) return support::fail(note.error());
  if (!source) return support::fail(source.error());
  if (!target) return support::fail(target.error());
  if (!parent) return support::fail(parent.error());
  if (!sort_key) return support::fail(sort_key.error());
  if (!stored_actor) return support::fail(stored_actor.error());
  if (!wall) return support::fail(wall.error());
  if (!counter) return support::fail(counter.error());
  return *note == move.noteId && *source == move.sourceNotebookId && *target == move.targetNotebookId &&
         *parent == move.targetParentId && *sort_key == move.targetSortKey &&
         support::Bytes(actor.begin(), actor.end()) == *stored_actor && *wall == move.hlcWall &&
         *counter == move.hlcCounter;
}

Result<std::optional<std::string>> latest_text(Db& db, const std::string& sql, std::string_view a,
                                               std::optional<std::string_view> b = std::nullopt) {
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, a));
  if (b) RS_TRY(st->bind_text(2, *b));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<std::string>();
  auto v = st->get_text(0);
  if (!v) return support::fail(v.error());
  return std::optional<std::string>(std::move(*v));
}

Result<void> run_two(Db& db, std::string_view sql, std::string_view a, std::string_view b) {
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, a));
  RS_TRY(st->bind_text(2, b));
  return st->run();
}

Result<void> insert_outbox(Db& db, const std::string& op_id, std::string_view notebook, const NoteMove& move,
                           support::ByteView sealed, const std::string& json, int64_t now) {
  auto st = db.prepare(
      "INSERT OR IGNORE INTO morva_note_outbox(op_id,notebook_id,note_id,ciphertext,local_op,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6)");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, op_id));
  RS_TRY(st->bind_text(2, notebook));
  RS_TRY(st->bind_text(3, move.noteId));
  RS_TRY(st->bind(4, SqlValue(support::Bytes(sealed.begin(), sealed.end()))));
  const auto bytes = support::as_bytes(json);
  RS_TRY(st->bind(5, SqlValue(support::Bytes(bytes.begin(), bytes.end()))));
  RS_TRY(st->bind_int(6, now));
  return st->run();
}

}  // namespace

Result<void> validate_move(const NoteMove& move, std::string_view notebook_id) {
  if (move.version != 1 || move.hlcWall < 0 || move.hlcCounter < 0 ||
      move.sourceNotebookId == move.targetNotebookId ||
      (notebook_id != move.sourceNotebookId && notebook_id != move.targetNotebookId)) {
    return support::fail(schema_error("note move is invalid"));
  }
  RS_TRY(validate_id(move.moveId, "move id"));
  RS_TRY(validate_id(move.noteId, "note id"));
  RS_TRY(validate_id(move.sourceNotebookId, "source notebook id"));
  RS_TRY(validate_id(move.targetNotebookId, "target notebook id"));
  if ((move.targetParentId && !validate_id(*move.targetParentId, "target parent id")) ||
      move.targetSortKey.empty() || move.targetSortKey.size() > kMaxSortKeyBytes) {
    return support::fail(schema_error("note move target parent or sort key is invalid"));
  }
  if (auto actor = decode_actor(move.actorPub); !actor) return support::fail(actor.error());
  return {};
}

Result<NoteApplyResult> apply_note_move(Db& db, const NoteMove& move, std::string_view notebook_id,
                                        const support::Clock& clock) {
  RS_TRY(validate_move(move, notebook_id));
  auto actor = decode_actor(move.actorPub);
  if (!actor) return support::fail(actor.error());
  const support::Bytes actor_bytes(actor->begin(), actor->end());
  const bool source_side = notebook_id == move.sourceNotebookId;
  const bool target_side = !source_side;

  bool known = false;
  {
    auto st = db.prepare(
        "SELECT note_id,source_notebook_id,target_notebook_id,target_parent_id,target_sort_key,actor_id,hlc_wall,"
        "hlc_counter FROM _morva_note_move_ledger WHERE move_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, move.moveId));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    known = *row;
    if (known) {
      auto same = same_move_data(*st, move, *actor);
      if (!same) return support::fail(same.error());
      if (!*same) return support::fail(schema_error("note move id is bound to different move data"));
    }
  }
  if (!known) {
    auto now = now_millis(clock);
    if (!now) return support::fail(now.error());
    auto st = db.prepare(
        "INSERT INTO _morva_note_move_ledger(move_id,note_id,source_notebook_id,target_notebook_id,target_parent_id,"
        "target_sort_key,actor_id,hlc_wall,hlc_counter,source_seen,target_seen,created_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, move.moveId));
    RS_TRY(st->bind_text(2, move.noteId));
    RS_TRY(st->bind_text(3, move.sourceNotebookId));
    RS_TRY(st->bind_text(4, move.targetNotebookId));
    RS_TRY(st->bind(5, opt_text(move.targetParentId)));
    RS_TRY(st->bind_text(6, move.targetSortKey));
    RS_TRY(st->bind(7, SqlValue(actor_bytes)));
    RS_TRY(st->bind_int(8, move.hlcWall));
    RS_TRY(st->bind_int(9, move.hlcCounter));
    RS_TRY(st->bind_int(10, source_side ? 1 : 0));
    RS_TRY(st->bind_int(11, target_side ? 1 : 0));
    RS_TRY(st->bind_int(12, *now));
    RS_TRY(st->run());
  }
  {
    auto st = db.prepare(
        "UPDATE _morva_note_move_ledger SET source_seen=MAX(source_seen,?2),target_seen=MAX(target_seen,?3) WHERE "
        "move_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, move.moveId));
    RS_TRY(st->bind_int(2, source_side ? 1 : 0));
    RS_TRY(st->bind_int(3, target_side ? 1 : 0));
    RS_TRY(st->run());
  }
  auto complete =
      row_exists(db, "SELECT 1 FROM _morva_note_move_ledger WHERE move_id=?1 AND source_seen=1 AND target_seen=1",
                 move.moveId);
  if (!complete) return support::fail(complete.error());
  if (!*complete) return NoteApplyResult{known, {}, 0};

  const auto unchanged = [&]() -> Result<NoteApplyResult> {
    auto g = load_metadata_generation(db, move.noteId);
    if (!g) return support::fail(g.error());
    return NoteApplyResult{true, {}, *g};
  };
  auto latest = latest_text(db,
                            "SELECT move_id FROM _morva_note_move_ledger WHERE note_id=?1 AND source_seen=1 AND "
                            "target_seen=1 " + std::string(kLatestOrder) + " LIMIT 1",
                            move.noteId);
  if (!latest) return support::fail(latest.error());
  if (*latest != move.moveId) return unchanged();

  auto binding = latest_text(db, "SELECT notebook_id FROM _morva_note_bindings WHERE note_id=?1", move.noteId);
  if (!binding) return support::fail(binding.error());
  auto previous = latest_text(db,
                              "SELECT target_notebook_id FROM _morva_note_move_ledger WHERE note_id=?1 AND "
                              "move_id!=?2 AND source_seen=1 AND target_seen=1 " + std::string(kLatestOrder) +
                                  " LIMIT 1",
                              move.noteId, move.moveId);
  if (!previous) return support::fail(previous.error());
  if (!*binding) return NoteApplyResult{false, {}, 0};
  const std::string& bound = **binding;
  if (bound == move.targetNotebookId) return unchanged();
  if (bound != move.sourceNotebookId && !(*previous && bound == **previous)) {
    return support::fail(schema_error("note is bound to an unrelated notebook during move"));
  }
  if (move.targetParentId) {
    auto parent = latest_text(db, "SELECT notebook_id FROM _morva_note_bindings WHERE note_id=?1", *move.targetParentId);
    if (!parent) return support::fail(parent.error());
    if (!*parent || **parent != move.targetNotebookId) {
      return support::fail(schema_error("note move target parent is not in target notebook"));
    }
  }
  RS_TRY(run_two(db, "UPDATE _morva_note_bindings SET notebook_id=?2 WHERE note_id=?1", move.noteId,
                 move.targetNotebookId));
  RS_TRY(run_two(db,
                 "UPDATE morva_note_catalog SET notebook_id=?2,metadata_generation=metadata_generation+1 WHERE "
                 "note_id=?1",
                 move.noteId, move.targetNotebookId));
  RS_TRY(run_two(db, "UPDATE _morva_note_derived SET notebook_id=?2 WHERE note_id=?1", move.noteId,
                 move.targetNotebookId));

  // The move's parent and sort key replace whatever the registers hold. A
  // write that is later than the move can only have come from the source
  // notebook before this device completed the move (the target's writes
  // are refused until the note is bound there), and a device that saw it
  // after the move ignores it as a late write; keeping it would leave the
  // note parented under a note of the old notebook on this device only.
  auto write = db.prepare(
      "INSERT INTO morva_note_registers(note_id,field_id,value,hlc_wall,hlc_counter,actor_id,tombstone) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(note_id,field_id) DO UPDATE SET value=excluded.value,"
      "hlc_wall=excluded.hlc_wall,hlc_counter=excluded.hlc_counter,actor_id=excluded.actor_id,"
      "tombstone=excluded.tombstone");
  if (!write) return support::fail(write.error());
  const auto put = [&](std::string_view field, const std::optional<std::string>& text) -> Result<void> {
    RS_TRY(write->reset());
    RS_TRY(write->bind_text(1, move.noteId));
    RS_TRY(write->bind_text(2, field));
    if (text) {
      const std::string json = encode_value(NoteValue::of_text(*text));
      const auto bytes = support::as_bytes(json);
      RS_TRY(write->bind(3, SqlValue(support::Bytes(bytes.begin(), bytes.end()))));
    } else {
      RS_TRY(write->bind(3, SqlValue(SqlNull{})));
    }
    RS_TRY(write->bind_int(4, move.hlcWall));
    RS_TRY(write->bind_int(5, move.hlcCounter));
    RS_TRY(write->bind(6, SqlValue(actor_bytes)));
    RS_TRY(write->bind_int(7, text ? 0 : 1));
    return write->run();
  };
  RS_TRY(put("parent_id", move.targetParentId));
  RS_TRY(put("sort_key", move.targetSortKey));
  auto rebuilt = materialize_catalog_row(db, move.noteId, move.targetNotebookId);
  if (!rebuilt) return support::fail(rebuilt.error());
  {
    auto st = db.prepare(
        "DELETE FROM _morva_note_fts WHERE rowid IN (SELECT rowid FROM _morva_note_derived WHERE note_id=?1)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, move.noteId));
    RS_TRY(st->run());
  }
  RS_TRY(run_two(db, "DELETE FROM _morva_note_backlinks WHERE +notebook_id=?1 AND source_note_id=?2", bound,
                 move.noteId));
  RS_TRY(run_two(db, "DELETE FROM _morva_note_references WHERE +notebook_id=?1 AND source_note_id=?2", bound,
                 move.noteId));
  auto generation = load_metadata_generation(db, move.noteId);
  if (!generation) return support::fail(generation.error());
  return NoteApplyResult{false, {move.noteId}, *generation};
}

Result<void> prepare_note_move(Db& db, const NoteMove& move, std::optional<int64_t> expected_epoch,
                               const support::Clock& clock) {
  RS_TRY(validate_move(move, move.sourceNotebookId));
  auto actor = decode_actor(move.actorPub);
  if (!actor) return support::fail(actor.error());
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto st = db.prepare(
      "SELECT note_id,source_notebook_id,target_notebook_id,target_parent_id,target_sort_key,actor_id,hlc_wall,"
      "hlc_counter,expected_epoch FROM _morva_note_move_ledger WHERE move_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, move.moveId));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (*row) {
    auto same = same_move_data(*st, move, *actor);
    if (!same) return support::fail(same.error());
    bool epoch_ok = true;
    if (expected_epoch) epoch_ok = !st->is_null(8) && st->get_int(8).value_or(-1) == *expected_epoch;
    if (!*same || !epoch_ok) return support::fail(schema_error("note move id is bound to different move data"));
    return tx->commit();
  }
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  auto ins = db.prepare(
      "INSERT INTO _morva_note_move_ledger(move_id,note_id,source_notebook_id,target_notebook_id,target_parent_id,"
      "target_sort_key,actor_id,hlc_wall,hlc_counter,source_seen,target_seen,expected_epoch,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,0,0,?10,?11)");
  if (!ins) return support::fail(ins.error());
  RS_TRY(ins->bind_text(1, move.moveId));
  RS_TRY(ins->bind_text(2, move.noteId));
  RS_TRY(ins->bind_text(3, move.sourceNotebookId));
  RS_TRY(ins->bind_text(4, move.targetNotebookId));
  RS_TRY(ins->bind(5, opt_text(move.targetParentId)));
  RS_TRY(ins->bind_text(6, move.targetSortKey));
  RS_TRY(ins->bind(7, SqlValue(support::Bytes(actor->begin(), actor->end()))));
  RS_TRY(ins->bind_int(8, move.hlcWall));
  RS_TRY(ins->bind_int(9, move.hlcCounter));
  RS_TRY(ins->bind(10, expected_epoch ? SqlValue(*expected_epoch) : SqlValue(SqlNull{})));
  RS_TRY(ins->bind_int(11, *now));
  RS_TRY(ins->run());
  return tx->commit();
}

Result<NoteApplyResult> commit_local_note_move(Db& db, const NoteMove& move, support::ByteView source_sealed,
                                               support::ByteView target_sealed, const support::Clock& clock) {
  RS_TRY(validate_move(move, move.sourceNotebookId));
  for (support::ByteView sealed : {source_sealed, target_sealed}) {
    // The room refuses larger envelopes, so the outbox does too.
    if (sealed.empty() || sealed.size() > kMaxOutboxCiphertextBytes) {
      return support::fail(schema_error("note move outbox ciphertext is invalid"));
    }
  }
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto source = apply_note_move(db, move, move.sourceNotebookId, clock);
  if (!source) return support::fail(source.error());
  auto target = apply_note_move(db, move, move.targetNotebookId, clock);
  if (!target) return support::fail(target.error());
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  const std::string json = codecs::to_json(move);
  RS_TRY(insert_outbox(db, "move:" + move.moveId + ":source", move.sourceNotebookId, move, source_sealed, json, *now));
  RS_TRY(insert_outbox(db, "move:" + move.moveId + ":target", move.targetNotebookId, move, target_sealed, json, *now));
  {
    auto st = db.prepare(
        // A key-changing move still 'prepared' has not re-keyed its body
        // yet: it stays pending, so the body stays suspended.
        "UPDATE _morva_note_move_ledger SET epoch_phase='catalog_applied' WHERE move_id=?1 AND source_seen=1 AND "
        "target_seen=1 AND (epoch_phase='local_rekeyed' OR (epoch_phase='prepared' AND expected_epoch IS NULL))");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, move.moveId));
    RS_TRY(st->run());
  }
  RS_TRY(tx->commit());
  // The source side is applied first, so on its own it only records the
  // move; the target side is the one that completes it. Report the side
  // that changed the note, or the source side's answer when neither did.
  return target->changedNoteIds.empty() ? std::move(*source) : std::move(*target);
}

Result<std::optional<NoteMoveLedgerEntry>> note_move_entry(Db& db, std::string_view move_id) {
  auto st = db.prepare(
      "SELECT move_id,note_id,source_notebook_id,target_notebook_id,target_parent_id,target_sort_key,actor_id,"
      "hlc_wall,hlc_counter,epoch_phase,expected_epoch,snapshot_blob_id,next_epoch FROM _morva_note_move_ledger "
      "WHERE move_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, move_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<NoteMoveLedgerEntry>();
  NoteMoveLedgerEntry e;
  NoteMove& m = e.move;
  m.version = 1;
  std::string* texts[] = {&m.moveId, &m.noteId, &m.sourceNotebookId, &m.targetNotebookId};
  for (int i = 0; i < 4; ++i) {
    auto t = st->get_text(i);
    if (!t) return support::fail(t.error());
    *texts[i] = std::move(*t);
  }
  auto parent = st->get_optional_text(4);
  auto sort_key = st->get_text(5);
  auto actor = st->get_bytes(6);
  auto wall = st->get_int(7);
  auto counter = st->get_int(8);
  auto phase = st->get_text(9);
  if (!parent) return support::fail(parent.error());
  if (!sort_key) return support::fail(sort_key.error());
  if (!actor) return support::fail(actor.error());
  if (!wall) return support::fail(wall.error());
  if (!counter) return support::fail(counter.error());
  if (!phase) return support::fail(phase.error());
  if (actor->size() != 32) return support::fail(schema_error("stored move actor has invalid length"));
  if (std::find(kMoveEpochPhases.begin(), kMoveEpochPhases.end(), *phase) == kMoveEpochPhases.end()) {
    return support::fail(schema_error("invalid note move epoch phase"));
  }
  m.targetParentId = std::move(*parent);
  m.targetSortKey = std::move(*sort_key);
  m.actorPub = support::to_hex(*actor);
  m.hlcWall = *wall;
  m.hlcCounter = *counter;
  e.epoch_phase = std::move(*phase);
  if (!st->is_null(10)) e.expected_epoch = st->get_int(10).value_or(0);
  auto blob = st->get_optional_text(11);
  if (!blob) return support::fail(blob.error());
  e.snapshot_blob_id = std::move(*blob);
  if (!st->is_null(12)) e.next_epoch = st->get_int(12).value_or(0);
  return std::optional<NoteMoveLedgerEntry>(std::move(e));
}

Result<void> advance_note_move_epoch(Db& db, std::string_view move_id, std::string_view from, std::string_view to,
                                     int64_t expected_epoch, const std::optional<std::string>& snapshot_blob_id,
                                     std::optional<int64_t> next_epoch) {
  // Only one step forward at a time (or the first step repeated): a caller
  // can never jump over the relay commit or move a phase back.
  const auto index = [](std::string_view p) {
    return std::find(kMoveEpochPhases.begin(), kMoveEpochPhases.end(), p) - kMoveEpochPhases.begin();
  };
  const auto f = index(from), t = index(to);
  const bool step = f < 5 && t < 5 && (t == f + 1 || (f == 0 && t == 0));
  if (!step) return support::fail(schema_error("note move epoch phase is not monotone"));
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto st = db.prepare(
      "SELECT epoch_phase,expected_epoch,snapshot_blob_id,next_epoch FROM _morva_note_move_ledger WHERE move_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, move_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return support::fail(schema_error("note move epoch receipt missing"));
  auto phase = st->get_text(0);
  if (!phase) return support::fail(phase.error());
  const bool expected_differs = !st->is_null(1) && st->get_int(1).value_or(0) != expected_epoch;
  auto stored_blob = st->get_optional_text(2);
  if (!stored_blob) return support::fail(stored_blob.error());
  const bool blob_differs = *stored_blob && *stored_blob != snapshot_blob_id;
  const bool next_differs = !st->is_null(3) && (!next_epoch || st->get_int(3).value_or(0) != *next_epoch);
  if (expected_differs || blob_differs || next_differs) {
    return support::fail(schema_error("note move epoch receipt is immutable"));
  }
  std::string sql;
  if (*phase == to) {
    sql = "UPDATE _morva_note_move_ledger SET expected_epoch=COALESCE(expected_epoch,?3),snapshot_blob_id=COALESCE("
          "snapshot_blob_id,?4),next_epoch=COALESCE(next_epoch,?5) WHERE move_id=?1";
  } else if (*phase == from) {
    sql = "UPDATE _morva_note_move_ledger SET epoch_phase=?2,expected_epoch=COALESCE(expected_epoch,?3),"
          "snapshot_blob_id=COALESCE(snapshot_blob_id,?4),next_epoch=COALESCE(next_epoch,?5) WHERE move_id=?1";
  } else {
    return support::fail(schema_error("note move epoch phase is not monotone"));
  }
  auto up = db.prepare(sql);
  if (!up) return support::fail(up.error());
  RS_TRY(up->bind_text(1, move_id));
  RS_TRY(up->bind_text(2, to));
  RS_TRY(up->bind_int(3, expected_epoch));
  RS_TRY(up->bind(4, snapshot_blob_id ? SqlValue(*snapshot_blob_id) : SqlValue(SqlNull{})));
  RS_TRY(up->bind(5, next_epoch ? SqlValue(*next_epoch) : SqlValue(SqlNull{})));
  RS_TRY(up->run());
  return tx->commit();
}

Result<bool> note_has_pending_epoch_move(Db& db, std::string_view note_id) {
  RS_TRY(validate_id(note_id, "note id"));
  return row_exists(db,
                    "SELECT 1 FROM _morva_note_move_ledger WHERE note_id=?1 AND expected_epoch IS NOT NULL AND "
                    "epoch_phase != 'catalog_applied' LIMIT 1",
                    note_id);
}

Result<std::vector<NoteMove>> pending_epoch_moves(Db& db, uint32_t limit) {
  auto st = db.prepare(
      "SELECT move_id,note_id,source_notebook_id,target_notebook_id,target_parent_id,target_sort_key,actor_id,hlc_wall,"
      "hlc_counter FROM _morva_note_move_ledger WHERE expected_epoch IS NOT NULL AND epoch_phase != 'catalog_applied' "
      "ORDER BY created_at,move_id LIMIT ?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_int(1, limit));
  std::vector<NoteMove> moves;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    NoteMove move;
    move.version = 1;
    std::string* texts[] = {&move.moveId, &move.noteId, &move.sourceNotebookId, &move.targetNotebookId};
    for (int col = 0; col < 4; ++col) {
      auto text = st->get_text(col);
      if (!text) return support::fail(text.error());
      *texts[col] = std::move(*text);
    }
    auto parent = st->get_optional_text(4);
    if (!parent) return support::fail(parent.error());
    auto sort_key = st->get_text(5);
    if (!sort_key) return support::fail(sort_key.error());
    auto actor = st->get_bytes(6);
    if (!actor) return support::fail(actor.error());
    if (actor->size() != 32) return support::fail(schema_error("stored move actor has invalid length"));
    auto wall = st->get_int(7);
    if (!wall) return support::fail(wall.error());
    auto counter = st->get_int(8);
    if (!counter) return support::fail(counter.error());
    move.targetParentId = std::move(*parent);
    move.targetSortKey = std::move(*sort_key);
    move.actorPub = support::to_hex(*actor);
    move.hlcWall = *wall;
    move.hlcCounter = *counter;
    moves.push_back(std::move(move));
  }
  for (const NoteMove& move : moves) RS_TRY(validate_move(move, move.sourceNotebookId));
  return moves;
}

Result<std::vector<std::string>> notebooks_with_pending_move_copies(Db& db, uint32_t limit) {
  auto st = db.prepare(
      "SELECT outbox.notebook_id FROM morva_note_outbox AS outbox JOIN _morva_note_move_ledger AS movement ON ( "
      "outbox.notebook_id=movement.source_notebook_id AND outbox.op_id=('move:' || movement.move_id || ':source') ) "
      "OR ( outbox.notebook_id=movement.target_notebook_id AND outbox.op_id=('move:' || movement.move_id || "
      "':target') ) GROUP BY outbox.notebook_id ORDER BY MIN(outbox.created_at),outbox.notebook_id LIMIT ?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_int(1, limit));
  std::vector<std::string> notebooks;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return notebooks;
    auto id = st->get_text(0);
    if (!id) return support::fail(id.error());
    RS_TRY(validate_id(*id, "notebook id"));
    notebooks.push_back(std::move(*id));
  }
}

Result<void> close_pending_epoch_moves(Db& db, std::string_view note_id) {
  if (note_id.empty() || note_id.size() > kMaxIdBytes) {
    return support::fail(schema_error("note id is empty or exceeds its bound"));
  }
  auto st = db.prepare(
      "UPDATE _morva_note_move_ledger SET epoch_phase='catalog_applied'\n"
      "         WHERE note_id=?1 AND expected_epoch IS NOT NULL AND epoch_phase!='catalog_applied'");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, note_id));
  return st->run();
}

}  // namespace morva::row_store::note_catalog

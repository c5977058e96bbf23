#pragma once
// Test helpers: an open row store with note operations built in a line.
#include <gtest/gtest.h>

#include <string>

#include "morva/note_catalog/registers.h"
#include "testing/row_fixture.h"

namespace morva::row_store::note_catalog::testing {

inline std::string actor_hex(char digit = 'a') { return std::string(64, digit); }

// An op with all eight required fields of a new note.
inline NoteOp full_note(std::string note, std::string notebook = "nb1", int64_t wall = 100,
                        std::string title = "Title", std::string actor = actor_hex()) {
  NoteOp op;
  op.version = 1;
  op.opId = "op-" + note + "-" + std::to_string(wall);
  op.notebookId = std::move(notebook);
  op.noteId = std::move(note);
  op.actorPub = std::move(actor);
  op.hlcWall = wall;
  op.fields = {{"kind", NoteValue::of_text("page"), false},
               {"title", NoteValue::of_text(std::move(title)), false},
               {"sort_key", NoteValue::of_text("a0"), false},
               {"created_at", NoteValue::of_integer(wall), false},
               {"updated_at", NoteValue::of_integer(wall), false},
               {"archived", NoteValue::of_boolean(false), false},
               {"trashed", NoteValue::of_boolean(false), false},
               {"body_state", NoteValue::of_text("ready"), false}};
  return op;
}

// An op of one field change.
inline NoteOp field_op(std::string note, std::string field, NoteValue value, int64_t wall,
                       std::string actor = actor_hex(), bool tombstone = false, std::string notebook = "nb1") {
  NoteOp op;
  op.version = 1;
  op.opId = "op-" + note + "-" + field + "-" + std::to_string(wall) + "-" + actor.substr(0, 1);
  op.notebookId = std::move(notebook);
  op.noteId = std::move(note);
  op.actorPub = std::move(actor);
  op.hlcWall = wall;
  op.fields = {{std::move(field), std::move(value), tombstone}};
  return op;
}

class NoteStoreFixture : public row_store::testing::RowStoreFixture {
 protected:
  // Applies in its own transaction, as every caller does.
  Result<NoteApplyResult> apply(const NoteOp& op, std::optional<int64_t> seq = std::nullopt) {
    if (auto v = validate_op(op); !v) return support::fail(v.error());
    auto tx = ImmediateTx::begin(db());
    if (!tx) return support::fail(tx.error());
    auto r = apply_note_op(db(), op, seq);
    if (!r) return r;
    if (auto c = tx->commit(); !c) return support::fail(c.error());
    return r;
  }
  void allow(const std::string& notebook, bool allowed = true) {
    ASSERT_TRUE(record_note_scope(db(), notebook, allowed));
  }
  std::string text_of(const std::string& sql) {
    auto st = db().prepare(sql);
    EXPECT_TRUE(st) << sql;
    if (!st) return {};
    auto row = st->step();
    EXPECT_TRUE(row && *row) << sql;
    if (st->is_null(0)) return "NULL";
    return *st->get_text(0);
  }
};

}  // namespace morva::row_store::note_catalog::testing

#include "morva/note_catalog/registers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "testing/note_fixture.h"

namespace morva::row_store::note_catalog {
namespace {

using testing::actor_hex;
using testing::field_op;
using testing::full_note;

class NoteRegisters : public testing::NoteStoreFixture {};

TEST_F(NoteRegisters, FirstOpCreatesRowAndRepeatIsDuplicate) {
  auto first = apply(full_note("n1"));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_FALSE(first->duplicate);
  EXPECT_EQ(first->changedNoteIds, std::vector<std::string>{"n1"});
  EXPECT_EQ(first->generation, 1u);
  auto again = apply(full_note("n1"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate);
  EXPECT_TRUE(again->changedNoteIds.empty());
  EXPECT_EQ(again->generation, 1u);
  EXPECT_EQ(text_of("SELECT notebook_id FROM _morva_note_bindings WHERE note_id='n1'"), "nb1");
  EXPECT_EQ(text_of("SELECT title FROM morva_note_catalog WHERE note_id='n1'"), "Title");
}

TEST_F(NoteRegisters, PartialFirstOpLeavesNothing) {
  auto r = apply(field_op("n1", "title", NoteValue::of_text("x"), 5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid row-store schema: note catalog is missing required field kind");
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_registers"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_bindings"), 0);
}

TEST_F(NoteRegisters, StampsDecideAndEqualStampLoses) {
  ASSERT_TRUE(apply(full_note("n1", "nb1", 100)));
  // One winning field is enough for a change.
  NoteOp mixed = field_op("n1", "title", NoteValue::of_text("old"), 50);
  mixed.fields.push_back({"icon", NoteValue::of_text("star"), false});
  mixed.hlcWall = 100;
  mixed.hlcCounter = 1;
  mixed.fields[0].value = NoteValue::of_text("newer");
  auto r = apply(mixed);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->duplicate);
  EXPECT_EQ(r->generation, 2u);
  // Same stamp, other value: loses.
  NoteOp same = mixed;
  same.opId = "other";
  same.fields = {{"title", NoteValue::of_text("same stamp"), false}};
  auto dup = apply(same);
  ASSERT_TRUE(dup);
  EXPECT_TRUE(dup->duplicate);
  EXPECT_EQ(text_of("SELECT title FROM morva_note_catalog WHERE note_id='n1'"), "newer");
  // A larger actor at the same wall and counter wins.
  NoteOp by_b = field_op("n1", "title", NoteValue::of_text("actor b"), 100, actor_hex('b'));
  by_b.hlcCounter = 1;
  auto higher = apply(by_b);
  ASSERT_TRUE(higher);
  EXPECT_FALSE(higher->duplicate);
}

TEST_F(NoteRegisters, TombstoneClearsAndOlderWriteIsSkipped) {
  NoteOp create = full_note("n1", "nb1", 100);
  create.fields.push_back({"parent_id", NoteValue::of_text("p"), false});
  ASSERT_TRUE(apply(create));
  EXPECT_EQ(text_of("SELECT parent_id FROM morva_note_catalog WHERE note_id='n1'"), "p");
  ASSERT_TRUE(apply(field_op("n1", "parent_id", NoteValue::null(), 200, actor_hex(), true)));
  EXPECT_EQ(text_of("SELECT value FROM morva_note_registers WHERE note_id='n1' AND field_id='parent_id'"), "NULL");
  EXPECT_EQ(scalar("SELECT tombstone FROM morva_note_registers WHERE note_id='n1' AND field_id='parent_id'"), 1);
  EXPECT_EQ(text_of("SELECT parent_id FROM morva_note_catalog WHERE note_id='n1'"), "NULL");
  auto late = apply(field_op("n1", "parent_id", NoteValue::of_text("q"), 150));
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->duplicate);
}

TEST_F(NoteRegisters, RebuildRejectsBadStoredValues) {
  struct Case {
    const char* field;
    NoteValue value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"body_state", NoteValue::of_text("deleted"), "note body state must be creating or ready"},
      {"created_at", NoteValue::of_integer(-1), "note field created_at must be a non-negative integer"},
      {"title", NoteValue::of_integer(3), "note field title must be text"},
      {"archived", NoteValue::of_text("no"), "note field archived must be boolean"},
      {"icon", NoteValue::of_integer(1), "note field icon must be optional text"},
      {"body_revision", NoteValue::of_text("r"), "note field body_revision must be optional bytes"},
  };
  for (const auto& c : cases) {
    NoteOp op = full_note("n1");
    bool replaced = false;
    for (auto& f : op.fields) {
      if (f.fieldId == c.field) {
        f.value = c.value;
        replaced = true;
      }
    }
    if (!replaced) op.fields.push_back({c.field, c.value, false});
    auto r = apply(op);
    ASSERT_FALSE(r) << c.field;
    EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.expected) << c.field;
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_catalog"), 0);
}

TEST_F(NoteRegisters, StoredFaultsAreReported) {
  ASSERT_TRUE(apply(full_note("n1")));
  ASSERT_TRUE(db().exec("UPDATE morva_note_registers SET value=NULL WHERE field_id='title'"));
  auto r = apply(field_op("n1", "icon", NoteValue::of_text("i"), 500));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid row-store schema: live note register has no value");
  ASSERT_TRUE(db().exec("UPDATE morva_note_catalog SET metadata_generation=-5"));
  auto g = load_metadata_generation(db(), "n1");
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().text(), "invalid row-store schema: negative note metadata generation");
}

TEST_F(NoteRegisters, RelaySequenceIsReportedWhenGiven) {
  auto r = apply(full_note("n1"), 40);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->generation, 40u);
  auto neg = apply(field_op("n1", "title", NoteValue::of_text("t"), 300), -1);
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->generation, 2u);
}

TEST_F(NoteRegisters, RebuildKeepsWordCountAndExcerptColumns) {
  ASSERT_TRUE(apply(full_note("n1")));
  ASSERT_TRUE(db().exec("UPDATE morva_note_catalog SET word_count=7, excerpt='kept'"));
  ASSERT_TRUE(apply(field_op("n1", "title", NoteValue::of_text("t"), 300)));
  EXPECT_EQ(scalar("SELECT word_count FROM morva_note_catalog"), 7);
  EXPECT_EQ(text_of("SELECT excerpt FROM morva_note_catalog"), "kept");
}

TEST_F(NoteRegisters, OtherNotebookIsRefusedUnlessTheNoteMovedAway) {
  ASSERT_TRUE(apply(full_note("n1", "nbB")));
  auto refused = apply(field_op("n1", "title", NoteValue::of_text("x"), 900, actor_hex(), false, "nbA"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "invalid row-store schema: note id is already bound to another notebook");
  ASSERT_TRUE(db().exec(
      "INSERT INTO _morva_note_move_ledger(move_id,note_id,source_notebook_id,target_notebook_id,actor_id,hlc_wall,"
      "hlc_counter,source_seen,target_seen,created_at) VALUES('m1','n1','nbA','nbB',zeroblob(32),1,0,1,1,1)"));
  auto late = apply(field_op("n1", "title", NoteValue::of_text("x"), 900, actor_hex(), false, "nbA"), 77);
  ASSERT_TRUE(late) << late.error().text();
  EXPECT_TRUE(late->duplicate);
  EXPECT_EQ(late->generation, 1u) << "the relay sequence is not used for a late op";
  EXPECT_EQ(text_of("SELECT title FROM morva_note_catalog WHERE note_id='n1'"), "Title");
  EXPECT_EQ(text_of("SELECT notebook_id FROM morva_note_catalog WHERE note_id='n1'"), "nbB");
}

TEST_F(NoteRegisters, BodyScopeNeedsAReadyUntrashedNoteInAnAllowedNotebook) {
  ASSERT_TRUE(apply(full_note("n1", "nb1")));
  const std::string denied = "invalid row-store schema: note body scope is not currently authorized";
  struct Case {
    std::string note;
    std::string notebook;
    std::function<void()> before;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ghost", "nb1", [] {}, "invalid row-store schema: note body key is unavailable"},
      {"n1", "nb1", [] {}, denied},
      {"n1", "nb1", [&] { ASSERT_TRUE(record_note_scope(db(), "nb1", true)); }, "ok"},
      {"n1", "nb2", [] {}, denied},
      {"n1", "nb1", [&] { ASSERT_TRUE(apply(field_op("n1", "trashed", NoteValue::of_boolean(true), 500))); }, denied},
  };
  for (const auto& c : cases) {
    c.before();
    auto r = require_note_body_scope(db(), c.note, c.notebook);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), c.expected) << c.note << "/" << c.notebook;
  }
}

// Ops from three actors over four notes, delivered in a different order
// (with repeats) to each replica: registers and catalog rows must agree.
TEST(NoteRegisterConvergence, AnyApplyOrderGivesTheSameRegisters) {
  std::mt19937 rng(20261218);
  std::vector<NoteOp> ops;
  const std::vector<std::string> actors = {actor_hex('1'), actor_hex('2'), actor_hex('f')};
  for (int i = 0; i < 120; ++i) {
    const std::string note = "n" + std::to_string(rng() % 4);
    // Stamps repeat across actors, so ties are broken by the actor bytes.
    NoteOp op = full_note(note, "nb1", 100 + static_cast<int64_t>(rng() % 6), "t" + std::to_string(i),
                          actors[rng() % actors.size()]);
    op.opId = "op" + std::to_string(i);
    op.hlcCounter = static_cast<int64_t>(rng() % 2);
    op.fields[2].value = NoteValue::of_text("k" + std::to_string(rng() % 50));
    op.fields[6].value = NoteValue::of_boolean(rng() % 2);
    if (rng() % 3 == 0) op.fields.push_back({"icon", NoteValue::of_text("i" + std::to_string(i)), false});
    if (rng() % 4 == 0) op.fields.push_back({"parent_id", NoteValue::null(), true});
    if (rng() % 5 == 0) op.fields.push_back({"body_revision", NoteValue::of_bytes({1, 2, uint8_t(i)}), false});
    ops.push_back(std::move(op));
  }
  // Keep stamps unique per (note, stamp): an author never reuses a stamp.
  std::set<std::tuple<std::string, int64_t, int64_t, std::string>> used;
  std::erase_if(ops, [&](const NoteOp& op) {
    return !used.insert({op.noteId, op.hlcWall, op.hlcCounter, op.actorPub}).second;
  });

  auto dump = [](Db& db) {
    std::string out;
    for (const char* sql :
         {"SELECT note_id||'|'||field_id||'|'||coalesce(hex(value),'-')||'|'||hlc_wall||'|'||hlc_counter||'|'||"
          "hex(actor_id)||'|'||tombstone FROM morva_note_registers ORDER BY note_id,field_id",
          "SELECT note_id||'|'||title||'|'||sort_key||'|'||trashed||'|'||coalesce(icon,'-')||'|'||"
          "coalesce(parent_id,'-')||'|'||coalesce(hex(body_revision),'-') FROM morva_note_catalog ORDER BY note_id"}) {
      auto st = db.prepare(sql);
      while (*st->step()) out += *st->get_text(0) + "\n";
    }
    return out;
  };
  std::string reference;
  for (int replica = 0; replica < 4; ++replica) {
    morva::testing::TempDir dir;
    auto store = RowStore::open(dir.file("rows.sqlite3"), "vault-1", row_store::testing::test_content_key());
    ASSERT_TRUE(store);
    std::vector<NoteOp> order = ops;
    for (int i = 0; i < 10; ++i) order.push_back(ops[rng() % ops.size()]);
    std::shuffle(order.begin(), order.end(), rng);
    for (const auto& op : order) {
      auto tx = ImmediateTx::begin((*store)->main());
      ASSERT_TRUE(tx);
      auto r = apply_note_op((*store)->main(), op);
      ASSERT_TRUE(r) << r.error().text();
      ASSERT_TRUE(tx->commit());
    }
    const std::string state = dump((*store)->main());
    if (replica == 0) {
      reference = state;
      EXPECT_FALSE(reference.empty());
    } else {
      EXPECT_EQ(state, reference) << "replica " << replica;
    }
  }
}

}  // namespace
}  // namespace morva::row_store::note_catalog

#include "morva/note_catalog/moves.h"

#include <gtest/gtest.h>

#include <functional>

#include "morva/note_catalog/derived.h"
#include "testing/note_fixture.h"

namespace morva::row_store::note_catalog {
namespace {

using testing::actor_hex;
using testing::field_op;
using testing::full_note;

NoteMove move_of(std::string id, std::string note, std::string from, std::string to, int64_t wall,
                 std::optional<std::string> parent = std::nullopt, std::string actor = actor_hex('c')) {
  NoteMove m;
  m.version = 1;
  m.moveId = std::move(id);
  m.noteId = std::move(note);
  m.sourceNotebookId = std::move(from);
  m.targetNotebookId = std::move(to);
  m.targetParentId = std::move(parent);
  m.targetSortKey = "m0";
  m.actorPub = std::move(actor);
  m.hlcWall = wall;
  return m;
}

class NoteMoves : public testing::NoteStoreFixture {
 protected:
  support::ManualClock clock{5000};
  Result<NoteApplyResult> side(const NoteMove& m, const std::string& notebook) {
    auto tx = ImmediateTx::begin(db());
    if (!tx) return support::fail(tx.error());
    auto r = apply_note_move(db(), m, notebook, clock);
    if (!r) return r;
    if (auto c = tx->commit(); !c) return support::fail(c.error());
    return r;
  }
  std::string binding(const std::string& note) {
    return text_of("SELECT notebook_id FROM _morva_note_bindings WHERE note_id='" + note + "'");
  }
};

TEST(NoteMoveValidation, RejectsEachRule) {
  const std::string schema = "invalid row-store schema: ";
  struct Case {
    const char* name;
    std::function<void(NoteMove&)> edit;
    std::string notebook;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"valid", [](NoteMove&) {}, "A", "ok"},
      {"target side", [](NoteMove&) {}, "B", "ok"},
      {"same notebooks", [](NoteMove& m) { m.targetNotebookId = "A"; }, "A", schema + "note move is invalid"},
      {"version", [](NoteMove& m) { m.version = 2; }, "A", schema + "note move is invalid"},
      {"negative counter", [](NoteMove& m) { m.hlcCounter = -1; }, "A", schema + "note move is invalid"},
      {"other notebook", [](NoteMove&) {}, "C", schema + "note move is invalid"},
      {"note id", [](NoteMove& m) { m.noteId = std::string(513, 'n'); }, "A",
       schema + "note id is empty or exceeds its bound"},
      {"move id", [](NoteMove& m) { m.moveId = " "; }, "A", schema + "move id is empty or exceeds its bound"},
      {"sort key 1025", [](NoteMove& m) { m.targetSortKey = std::string(1025, 's'); }, "A",
       schema + "note move target parent or sort key is invalid"},
      {"empty sort key", [](NoteMove& m) { m.targetSortKey = ""; }, "A",
       schema + "note move target parent or sort key is invalid"},
      {"parent 513", [](NoteMove& m) { m.targetParentId = std::string(513, 'p'); }, "A",
       schema + "note move target parent or sort key is invalid"},
      {"actor", [](NoteMove& m) { m.actorPub = "xyz"; }, "A", schema + "note actor must be a 32-byte hex public key"},
  };
  for (const auto& c : cases) {
    NoteMove m = move_of("m1", "n1", "A", "B", 10);
    c.edit(m);
    auto r = validate_move(m, c.notebook);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), c.expected) << c.name;
  }
}

TEST_F(NoteMoves, AppliesOnTheSecondSideAndCarriesDerivedRows) {
  ASSERT_TRUE(apply(full_note("n1", "A")));
  ASSERT_TRUE(record_note_scope(db(), "A", true));
  auto p = codecs::NoteDerivedProjection{"n1", "A", "body words", std::nullopt, {"x"}, {}};
  ASSERT_TRUE(note_derived::upsert_projection(db(), p, clock));
  const NoteMove m = move_of("m1", "n1", "A", "B", 200);
  auto first = side(m, "B");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_FALSE(first->duplicate);
  EXPECT_EQ(first->generation, 0u);
  EXPECT_EQ(binding("n1"), "A");
  auto again = side(m, "B");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate);
  auto second = side(m, "A");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_FALSE(second->duplicate);
  EXPECT_EQ(second->changedNoteIds, std::vector<std::string>{"n1"});
  EXPECT_EQ(second->generation, 3u) << "the rebind and the rebuild each raise it";
  EXPECT_EQ(binding("n1"), "B");
  EXPECT_EQ(text_of("SELECT notebook_id FROM morva_note_catalog"), "B");
  EXPECT_EQ(text_of("SELECT sort_key FROM morva_note_catalog"), "m0");
  EXPECT_EQ(text_of("SELECT notebook_id FROM _morva_note_derived"), "B");
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_fts"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_backlinks"), 0);
  EXPECT_EQ(scalar("SELECT tombstone FROM morva_note_registers WHERE field_id='parent_id'"), 1);
  auto late = side(m, "A");
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->duplicate);
  EXPECT_EQ(late->generation, 3u);
}

TEST_F(NoteMoves, RefusalsLeaveTheLedgerAsItWas) {
  ASSERT_TRUE(apply(full_note("n1", "A")));
  ASSERT_TRUE(apply(full_note("p", "A")));
  ASSERT_TRUE(side(move_of("m1", "n1", "A", "B", 200), "A"));
  NoteMove changed = move_of("m1", "n1", "A", "B", 200);
  changed.targetSortKey = "other";
  auto reused = side(changed, "B");
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().text(), "invalid row-store schema: note move id is bound to different move data");
  EXPECT_EQ(scalar("SELECT target_seen FROM _morva_note_move_ledger"), 0);
  const NoteMove into_source_parent = move_of("m2", "n1", "A", "B", 300, "p");
  ASSERT_TRUE(side(into_source_parent, "A"));
  auto parent = side(into_source_parent, "B");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().text(), "invalid row-store schema: note move target parent is not in target notebook");
  EXPECT_EQ(scalar("SELECT target_seen FROM _morva_note_move_ledger WHERE move_id='m2'"), 0);
  EXPECT_EQ(binding("n1"), "A");
  // A move of a note this device does not hold is recorded without effect.
  const NoteMove stranger = move_of("m3", "ghost", "A", "B", 10);
  ASSERT_TRUE(side(stranger, "A"));
  auto none = side(stranger, "B");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->duplicate);
  EXPECT_TRUE(none->changedNoteIds.empty());
  EXPECT_EQ(scalar("SELECT source_seen+target_seen FROM _morva_note_move_ledger WHERE move_id='m3'"), 2);
}

TEST_F(NoteMoves, LatestMoveWinsByStampThenActorThenId) {
  ASSERT_TRUE(apply(full_note("n1", "A")));
  const NoteMove low = move_of("m-low", "n1", "A", "B", 100, std::nullopt, actor_hex('1'));
  const NoteMove high = move_of("m-high", "n1", "A", "C", 100, std::nullopt, actor_hex('2'));
  ASSERT_TRUE(side(high, "A"));
  ASSERT_TRUE(side(high, "C"));
  EXPECT_EQ(binding("n1"), "C");
  ASSERT_TRUE(side(low, "A"));
  auto superseded = side(low, "B");
  ASSERT_TRUE(superseded);
  EXPECT_TRUE(superseded->duplicate);
  EXPECT_EQ(binding("n1"), "C");
}

// A write from the source notebook that is later than the move reaches one
// device before the move completes there and another after: both must end
// with the note at the move's place in the target notebook.
TEST(NoteMoveConvergence, LateSourceWriteNeverKeepsTheOldParent) {
  support::ManualClock clock{1};
  const NoteMove m = move_of("m1", "n1", "A", "B", 200);
  NoteOp late_parent = field_op("n1", "parent_id", NoteValue::of_text("old-parent"), 300, actor_hex(), false, "A");
  const auto run = [&](bool write_first) {
    morva::testing::TempDir dir;
    auto store = *RowStore::open(dir.file("rows.sqlite3"), "vault", row_store::testing::test_content_key());
    Db& db = store->main();
    const auto in_tx = [&](auto&& fn) {
      auto tx = ImmediateTx::begin(db);
      auto r = fn();
      EXPECT_TRUE(r) << r.error().text();
      EXPECT_TRUE(tx->commit());
    };
    in_tx([&] { return apply_note_op(db, full_note("old-parent", "A")); });
    in_tx([&] { return apply_note_op(db, full_note("n1", "A")); });
    if (write_first) in_tx([&] { return apply_note_op(db, late_parent); });
    in_tx([&] { return apply_note_move(db, m, "A", clock); });
    in_tx([&] { return apply_note_move(db, m, "B", clock); });
    if (!write_first) in_tx([&] { return apply_note_op(db, late_parent); });
    auto st = db.prepare(
        "SELECT coalesce(c.parent_id,'-')||'|'||r.hlc_wall||'|'||r.tombstone FROM morva_note_catalog c JOIN "
        "morva_note_registers r ON r.note_id=c.note_id AND r.field_id='parent_id' WHERE c.note_id='n1'");
    EXPECT_TRUE(*st->step());
    return *st->get_text(0);
  };
  const std::string after = run(false);
  EXPECT_EQ(after, "-|200|1");
  EXPECT_EQ(run(true), after);
}

class LocalMove : public NoteMoves {};

TEST_F(LocalMove, BothSidesAndBothCopiesInOneTransaction) {
  ASSERT_TRUE(apply(full_note("n1", "A")));
  const support::Bytes sealed{'s'};
  const NoteMove m = move_of("m1", "n1", "A", "B", 200);
  auto bad = commit_local_note_move(db(), m, sealed, {}, clock);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid row-store schema: note move outbox ciphertext is invalid");
  ASSERT_TRUE(prepare_note_move(db(), m, 4, clock));
  // The body is re-keyed before the catalog step: until then it stays
  // suspended, even once the catalog has applied the move.
  auto early = commit_local_note_move(db(), m, sealed, sealed, clock);
  ASSERT_TRUE(early) << early.error().text();
  EXPECT_EQ(text_of("SELECT epoch_phase FROM _morva_note_move_ledger"), "prepared");
  EXPECT_TRUE(*note_has_pending_epoch_move(db(), "n1"));
  struct Step {
    const char* from;
    const char* to;
    std::optional<std::string> blob;
    std::optional<int64_t> next;
    std::string expected;
  };
  const std::vector<Step> steps = {
      {"prepared", "relay_committed", "b", 5, "invalid row-store schema: note move epoch phase is not monotone"},
      {"snapshot_uploaded", "prepared", "b", 5, "invalid row-store schema: note move epoch phase is not monotone"},
      {"prepared", "snapshot_uploaded", "b", std::nullopt, "ok"},
      {"prepared", "snapshot_uploaded", "other", std::nullopt,
       "invalid row-store schema: note move epoch receipt is immutable"},
      {"prepared", "snapshot_uploaded", "b", 5, "ok"},
      {"relay_committed", "local_rekeyed", "b", 5, "invalid row-store schema: note move epoch phase is not monotone"},
      {"snapshot_uploaded", "relay_committed", "b", 5, "ok"},
      {"relay_committed", "local_rekeyed", "b", 5, "ok"},
  };
  for (const auto& s : steps) {
    auto r = advance_note_move_epoch(db(), "m1", s.from, s.to, 4, s.blob, s.next);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), s.expected) << s.from << " -> " << s.to;
  }
  auto entry = note_move_entry(db(), "m1");
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->epoch_phase, "local_rekeyed");
  EXPECT_EQ((*entry)->snapshot_blob_id, "b");
  EXPECT_EQ((*entry)->next_epoch, 5);
  EXPECT_EQ((*entry)->move, m);
  auto r = commit_local_note_move(db(), m, sealed, sealed, clock);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(early->changedNoteIds, std::vector<std::string>{"n1"});
  EXPECT_TRUE(r->duplicate) << "the catalog already holds the move";
  EXPECT_FALSE(*note_has_pending_epoch_move(db(), "n1"));
  EXPECT_EQ(binding("n1"), "B");
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_outbox WHERE op_id IN ('move:m1:source','move:m1:target')"), 2);
  EXPECT_EQ(text_of("SELECT epoch_phase FROM _morva_note_move_ledger"), "catalog_applied");
  NoteMove other_epoch = m;
  auto prepared = prepare_note_move(db(), other_epoch, 5, clock);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().text(), "invalid row-store schema: note move id is bound to different move data");
}

TEST_F(NoteMoves, ResumeReadsUnfinishedKeyMovesOldestFirstThenById) {
  // Same creation time: move id decides; a move without an epoch and a
  // finished one are never picked up.
  ASSERT_TRUE(prepare_note_move(db(), move_of("m-b", "n1", "A", "B", 10), 3, clock));
  ASSERT_TRUE(prepare_note_move(db(), move_of("m-a", "n2", "A", "B", 10, "p"), 4, clock));
  ASSERT_TRUE(prepare_note_move(db(), move_of("m-plain", "n3", "A", "B", 10), std::nullopt, clock));
  clock.advance(1);
  ASSERT_TRUE(prepare_note_move(db(), move_of("m-0", "n4", "A", "B", 10), 5, clock));
  ASSERT_TRUE(prepare_note_move(db(), move_of("m-done", "n5", "A", "B", 10), 5, clock));
  ASSERT_TRUE(db().exec("UPDATE _morva_note_move_ledger SET epoch_phase='catalog_applied' WHERE move_id='m-done'"));

  auto all = pending_epoch_moves(db(), 1000);
  ASSERT_TRUE(all) << all.error().text();
  std::vector<std::string> ids;
  for (const auto& m : *all) ids.push_back(m.moveId);
  EXPECT_EQ(ids, (std::vector<std::string>{"m-a", "m-b", "m-0"}));
  EXPECT_EQ((*all)[0], move_of("m-a", "n2", "A", "B", 10, "p"));  // rebuilt as it was prepared
  EXPECT_EQ(pending_epoch_moves(db(), 1)->size(), 1u);

  ASSERT_TRUE(db().exec("UPDATE _morva_note_move_ledger SET actor_id=zeroblob(31) WHERE move_id='m-0'"));
  auto bad = pending_epoch_moves(db(), 1000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid row-store schema: stored move actor has invalid length");

  ASSERT_TRUE(close_pending_epoch_moves(db(), "n4"));
  EXPECT_EQ(pending_epoch_moves(db(), 1000)->size(), 2u);
  EXPECT_EQ(close_pending_epoch_moves(db(), "").error().text(),
            "invalid row-store schema: note id is empty or exceeds its bound");
}

TEST_F(NoteMoves, NotebooksWithUndeliveredMoveCopiesOldestFirst) {
  ASSERT_TRUE(apply(full_note("n1", "A", 10)));
  ASSERT_TRUE(apply(full_note("n2", "C", 10)));
  allow("A");
  allow("B");
  allow("C");
  const support::Bytes sealed{1};
  clock.set(9000);
  ASSERT_TRUE(commit_local_note_move(db(), move_of("m2", "n2", "C", "A", 20), sealed, sealed, clock));
  clock.set(8000);
  ASSERT_TRUE(commit_local_note_move(db(), move_of("m1", "n1", "A", "B", 20), sealed, sealed, clock));
  // An ordinary op in the outbox does not count.
  ASSERT_TRUE(db().exec("INSERT INTO morva_note_outbox(op_id,notebook_id,note_id,ciphertext,local_op,created_at) "
                        "VALUES('op-x','Z','n9',x'01',NULL,1)"));
  EXPECT_EQ(*notebooks_with_pending_move_copies(db(), 10), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(*notebooks_with_pending_move_copies(db(), 1), (std::vector<std::string>{"A"}));
  ASSERT_TRUE(db().exec("DELETE FROM morva_note_outbox WHERE op_id LIKE 'move:m1:%'"));
  EXPECT_EQ(*notebooks_with_pending_move_copies(db(), 10), (std::vector<std::string>{"A", "C"}));
}

}  // namespace
}  // namespace morva::row_store::note_catalog

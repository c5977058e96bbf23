#include "morva/note_catalog/migration.h"

#include <gtest/gtest.h>

#include <functional>

#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/moves.h"
#include "morva/note_catalog/sync_cursors.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "testing/note_fixture.h"

namespace morva::row_store::note_migration {
namespace {

using note_catalog::testing::full_note;
using Phase = NoteMigrationPhase;

const std::string kSchema = "invalid row-store schema: ";

NoteMigrationEvidence evidence_for(std::string notebook, uint64_t count) {
  const std::string h(64, 'a');
  return {std::move(notebook), "client-a", "client-b", count, count, h, h, h, h, h, h, h, h, 7, 7, true, true, true};
}

NoteMigrationBackfillBatch batch(std::string id, std::vector<std::string> notes, bool complete,
                                 std::string notebook = "nb1") {
  NoteMigrationBackfillBatch b{notebook, std::move(id), {}, complete};
  for (auto& n : notes) b.ops.push_back(full_note(n, notebook));
  return b;
}

class NoteMigration : public note_catalog::testing::NoteStoreFixture {
 protected:
  support::ManualClock clock{1000};
  std::string text(const Result<NoteMigrationState>& r) {
    return r ? std::string(codecs::note_migration_phase_name(r->phase)) : r.error().text();
  }
  std::string advance_to(Phase p, std::optional<NoteMigrationEvidence> e = std::nullopt) {
    return text(advance(db(), "nb1", p, e, clock));
  }
  void preflight(uint64_t count, uint64_t blocked = 0) {
    auto r = record_preflight(db(), {"nb1", count, blocked, 0, 0, 0}, clock);
    ASSERT_TRUE(r) << r.error().text();
  }
  // Everything the migration writes, in one text.
  std::string dump() {
    std::string out;
    for (const char* sql :
         {"SELECT group_concat(notebook_id||phase||coalesce(hex(preflight),'-')||coalesce(blocker_reason,'-')||"
          "coalesce(hex(evidence),'-')||updated_at,';') FROM _morva_note_migrations",
          "SELECT group_concat(notebook_id||coalesce(last_note_id,'-')||note_count||canonical_hash||complete,';') "
          "FROM _morva_note_backfill_checkpoints",
          "SELECT group_concat(batch_id||input_hash,';') FROM _morva_note_backfill_batches",
          "SELECT group_concat(notebook_id||marker_upto_seq||hex(receipt),';') FROM _morva_note_native_cutovers",
          "SELECT group_concat(note_id||field_id,';') FROM morva_note_registers"}) {
      auto st = db().prepare(sql);
      EXPECT_TRUE(st && *st->step());
      out += (st->is_null(0) ? "" : *st->get_text(0)) + "\n";
    }
    return out;
  }
};

TEST(NoteMigrationIds, RuleAndLabels) {
  struct Case {
    std::string id;
    bool ok;
  };
  const std::vector<Case> cases = {{std::string(512, 'n'), true}, {std::string(513, 'n'), false}, {"  ", false},
                                   {"a b", true},                 {"a\u0085", false},            {"a\x7f", false}};
  for (const auto& c : cases) {
    auto r = validate_id(c.id, "notebook id");
    EXPECT_EQ(bool(r), c.ok) << c.id;
    if (!r) {
      EXPECT_EQ(r.error().text(), kSchema + "invalid notebook id");
    }
  }
}

TEST(NoteMigrationEvidenceCheck, ThreeStagesInOrder) {
  NoteMigrationBackfillCheckpoint done{"n9", 3, std::string(64, 'c'), true};
  struct Case {
    const char* name;
    std::function<void(NoteMigrationEvidence&)> edit;
    std::optional<NoteMigrationBackfillCheckpoint> checkpoint;
    std::string expected;
  };
  const std::string parity = kSchema + "note migration parity evidence is incomplete or divergent";
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, done, "ok"},
      {"same clients", [](auto& e) { e.peerClientId = e.localClientId; }, done, parity},
      {"other notebook", [](auto& e) { e.notebookId = "nb2"; }, done, parity},
      {"count differs", [](auto& e) { e.peerCount = 4; }, done, parity},
      {"order hash differs", [](auto& e) { e.peerOrderHash = std::string(64, 'b'); }, done, parity},
      {"negative sequence", [](auto& e) { e.localSnapshotUptoSeq = e.peerSnapshotUptoSeq = -1; }, done, parity},
      {"gate not observed", [](auto& e) { e.noteCatalogSchemaGateObserved = false; }, done, parity},
      {"upper-case hash",
       [](auto& e) {
         e.localTombstoneHash = e.peerTombstoneHash = std::string(64, 'A');
       },
       done, kSchema + "note migration evidence hashes must be lowercase SHA-256"},
      {"no checkpoint", [](auto&) {}, std::nullopt,
       kSchema + "note migration evidence does not match the completed backfill"},
      {"count off", [](auto& e) { e.localCount = e.peerCount = 2; }, done,
       kSchema + "note migration evidence does not match the completed backfill"},
  };
  for (const auto& c : cases) {
    auto e = evidence_for("nb1", 3);
    c.edit(e);
    auto r = validate_evidence("nb1", e, c.checkpoint);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), c.expected) << c.name;
  }
}

TEST_F(NoteMigration, PhaseMachineChecksItsOrder) {
  EXPECT_EQ(advance_to(Phase::kShadow), kSchema + "note migration preflight is required");
  EXPECT_EQ(advance_to(Phase::kDual), kSchema + "invalid note migration transition legacy -> dual");
  preflight(2, 1);
  EXPECT_EQ(advance_to(Phase::kShadow),
            kSchema + "note migration preflight is blocked: 1 notes have an ambiguous notebook scope");
  preflight(2);
  EXPECT_EQ(advance_to(Phase::kShadow), "shadow");
  auto again = record_preflight(db(), {"nb1", 2, 0, 0, 0, 0}, clock);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), kSchema + "note migration preflight is immutable after shadow begins");
  EXPECT_EQ(advance_to(Phase::kDual), kSchema + "note backfill must be complete before dual-write");
  ASSERT_TRUE(apply_backfill_batch(db(), batch("b1", {"a", "ab"}, false), clock));
  ASSERT_TRUE(apply_backfill_batch(db(), batch("b2", {}, true), clock));
  EXPECT_EQ(advance_to(Phase::kDual), "dual");
  EXPECT_EQ(advance_to(Phase::kVerified), kSchema + "two-client note parity evidence is required");
  auto bad = evidence_for("nb1", 2);
  bad.peerClientId = bad.localClientId;
  EXPECT_EQ(advance_to(Phase::kVerified, bad), kSchema + "note migration parity evidence is incomplete or divergent");
  EXPECT_EQ(advance_to(Phase::kVerified, evidence_for("nb1", 2)), "verified");
  clock.set(5000);
  const std::string before = dump();
  EXPECT_EQ(advance_to(Phase::kVerified, evidence_for("nb1", 2)), "verified");
  EXPECT_EQ(dump(), before) << "the same phase writes nothing";
  auto other = evidence_for("nb1", 2);
  other.peerClientId = "client-c";
  EXPECT_EQ(advance_to(Phase::kVerified, other), kSchema + "note migration evidence changed after verification");
  // Native is written only together with a cutover receipt.
  EXPECT_EQ(advance_to(Phase::kNative), kSchema + "native migration is missing its cutover receipt");
  EXPECT_EQ(dump(), before);
}

TEST_F(NoteMigration, ResetStartsTheBackfillOver) {
  preflight(1);
  ASSERT_EQ(advance_to(Phase::kShadow), "shadow");
  ASSERT_TRUE(apply_backfill_batch(db(), batch("b1", {"a"}, true), clock));
  ASSERT_EQ(advance_to(Phase::kDual), "dual");
  ASSERT_EQ(advance_to(Phase::kLegacy), "legacy");
  auto state = load_state(db(), "nb1");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->preflight);
  EXPECT_FALSE(state->checkpoint);
  EXPECT_FALSE(state->evidence);
  preflight(2);
  ASSERT_EQ(advance_to(Phase::kShadow), "shadow");
  auto redo = apply_backfill_batch(db(), batch("b1", {"a", "b"}, true), clock);
  ASSERT_TRUE(redo) << redo.error().text();
  EXPECT_EQ(redo->noteCount, 2u);
  EXPECT_EQ(advance_to(Phase::kDual), "dual");
}

TEST_F(NoteMigration, BackfillBatchesChainAndReplay) {
  EXPECT_EQ(apply_backfill_batch(db(), batch("b1", {"a"}, false), clock).error().text(),
            kSchema + "note backfill requires shadow phase");
  preflight(3);
  ASSERT_EQ(advance_to(Phase::kShadow), "shadow");
  const auto b1 = batch("b1", {"a", "ab"}, false);
  auto first = apply_backfill_batch(db(), b1, clock);
  ASSERT_TRUE(first) << first.error().text();
  const std::string h1 = input_hash(b1);
  EXPECT_EQ(h1, support::sha256_hex(support::as_bytes(codecs::to_json(b1))));
  EXPECT_EQ(first->canonicalHash,
            support::sha256_hex(support::as_bytes("morva.note-backfill.chain.v1morva.note-backfill.initial.v1" + h1)));
  EXPECT_EQ(first->lastNoteId, "ab");
  auto replay = apply_backfill_batch(db(), b1, clock);
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, *first);
  auto changed = b1;
  changed.ops[1].hlcWall = 7;
  EXPECT_EQ(apply_backfill_batch(db(), changed, clock).error().text(),
            kSchema + "note backfill batch id was reused with different input");
  EXPECT_EQ(apply_backfill_batch(db(), batch("b2", {"ab", "c"}, false), clock).error().text(),
            kSchema + "note backfill batches must advance in note-id order");
  auto broken = batch("b2", {"b", "c"}, false);
  broken.ops[1].fields.pop_back();  // no body_state: the new note cannot be built
  EXPECT_FALSE(apply_backfill_batch(db(), broken, clock));
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_registers WHERE note_id='b'"), 0);
  auto last = apply_backfill_batch(db(), batch("b3", {}, true), clock);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->noteCount, 2u);
  EXPECT_EQ(last->lastNoteId, "ab");
  EXPECT_TRUE(last->complete);
  EXPECT_EQ(last->canonicalHash,
            support::sha256_hex(support::as_bytes("morva.note-backfill.chain.v1" + first->canonicalHash +
                                       input_hash(batch("b3", {}, true)))));
  EXPECT_EQ(apply_backfill_batch(db(), batch("b4", {"z"}, true), clock).error().text(),
            kSchema + "note backfill is already complete");
}

TEST(NoteBackfillShape, BatchRules) {
  std::vector<std::string> many;
  for (int i = 0; i < 5001; ++i) many.push_back("n" + std::to_string(100000 + i));
  auto foreign = batch("b", {"a"}, false);
  foreign.ops[0].notebookId = "nb2";
  struct Case {
    NoteMigrationBackfillBatch b;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {batch("b", many, false), kSchema + "note backfill batch exceeds 5000 notes"},
      {batch("b", {}, false), kSchema + "an empty note backfill batch must complete the scan"},
      {foreign, kSchema + "note backfill op notebook scope does not match its batch"},
      {batch("b", {"b", "a"}, false), kSchema + "note backfill ops must contain unique, strictly sorted note ids"},
      {batch("b", {"a", "a"}, false), kSchema + "note backfill ops must contain unique, strictly sorted note ids"},
      {batch(" ", {"a"}, false), kSchema + "invalid backfill batch id"},
  };
  for (const auto& c : cases) {
    auto r = validate_batch(c.b);
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error().text(), c.expected);
  }
  many.pop_back();
  EXPECT_TRUE(validate_batch(batch("b", many, false)));
  EXPECT_EQ(codecs::to_json(batch("b9", {}, true, "nb")), R"({"notebookId":"nb","batchId":"b9","ops":[],"complete":true})");
}

TEST_F(NoteMigration, CutoverNeedsScopeCursorAndValidEvidence) {
  preflight(1);
  ASSERT_EQ(advance_to(Phase::kShadow), "shadow");
  const support::Bytes receipt{'{', '}'};
  const auto cut = [&](const NoteMigrationEvidence& e, int64_t marker, const support::Bytes& r = {'{', '}'}) {
    return text(commit_native_cutover(db(), "nb1", e, r, marker, clock));
  };
  EXPECT_EQ(cut(evidence_for("nb1", 1), 3), kSchema + "native cutover requires dual or verified migration state");
  ASSERT_TRUE(apply_backfill_batch(db(), batch("b1", {"a"}, true), clock));
  ASSERT_EQ(advance_to(Phase::kDual), "dual");
  EXPECT_EQ(cut(evidence_for("nb1", 1), -1), kSchema + "native cutover receipt is invalid");
  EXPECT_EQ(cut(evidence_for("nb1", 1), 3, {}), kSchema + "native cutover receipt is invalid");
  EXPECT_EQ(cut(evidence_for("nb2", 1), 3), kSchema + "native cutover evidence crossed notebook scope");
  EXPECT_EQ(cut(evidence_for("nb1", 1), 3), kSchema + "native cutover lacks an authorized note catalog scope");
  allow("nb1");
  EXPECT_EQ(cut(evidence_for("nb1", 1), 3), kSchema + "native cutover lacks a catalog relay cursor");
  ASSERT_TRUE(save_sync_cursor(db(), {"notes:nb1", 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(cut(evidence_for("nb1", 1), 3), kSchema + "native cutover marker has not been synchronized");
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_native_cutovers"), 0);
  auto divergent = evidence_for("nb1", 1);
  divergent.peerCanonicalHash = std::string(64, 'b');
  EXPECT_EQ(cut(divergent, 2), kSchema + "note migration parity evidence is incomplete or divergent");
  EXPECT_EQ(cut(evidence_for("nb1", 1), 2), "native");
  auto state = load_state(db(), "nb1");
  ASSERT_TRUE(state && state->evidence);
  EXPECT_EQ(*state->evidence, evidence_for("nb1", 1));
  EXPECT_EQ(cut(evidence_for("nb1", 1), 2), "native") << "the same receipt again";
  EXPECT_EQ(cut(evidence_for("nb1", 1), 1), kSchema + "native cutover receipt changed after commit");
  EXPECT_EQ(advance_to(Phase::kLegacy), kSchema + "native note migration is terminal");
  ASSERT_TRUE(apply(full_note("x", "nb1")));
  auto native = native_notebook_for_note(db(), "x");
  ASSERT_TRUE(native);
  EXPECT_EQ(*native, "nb1");
}

TEST_F(NoteMigration, SyncCursorsRoundTripAndReplaceWhole) {
  EXPECT_EQ(*load_sync_cursor(db(), "notes:x"), std::nullopt);
  const std::vector<SyncCursor> saves = {{"notes:x", 9, "blob", 8}, {"notes:x", 10, std::nullopt, std::nullopt},
                                         {"notes:x", -3, std::nullopt, 4}};
  for (const auto& c : saves) {
    ASSERT_TRUE(save_sync_cursor(db(), c));
    auto back = load_sync_cursor(db(), "notes:x");
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, c);
  }
}

// Every step of a migration, interrupted at its last write and replayed,
// leaves what an uninterrupted run leaves.
TEST_F(NoteMigration, CrashPointReplayOfEveryStep) {
  allow("nb1");
  ASSERT_TRUE(db().exec("INSERT INTO _morva_sync_cursors(room_id,last_seq) VALUES('notes:nb1',9)"));
  struct Step {
    const char* name;
    const char* crash_table;  // the table whose write fails
    std::function<bool()> run;
  };
  const std::vector<Step> steps = {
      {"preflight", "_morva_note_migrations",
       [&] { return bool(record_preflight(db(), {"nb1", 2, 0, 0, 0, 0}, clock)); }},
      {"shadow", "_morva_note_migrations", [&] { return bool(advance(db(), "nb1", Phase::kShadow, {}, clock)); }},
      {"backfill 1", "_morva_note_backfill_checkpoints",
       [&] { return bool(apply_backfill_batch(db(), batch("b1", {"a"}, false), clock)); }},
      {"backfill 2", "_morva_note_backfill_checkpoints",
       [&] { return bool(apply_backfill_batch(db(), batch("b2", {"b"}, true), clock)); }},
      {"dual", "_morva_note_migrations", [&] { return bool(advance(db(), "nb1", Phase::kDual, {}, clock)); }},
      {"verified", "_morva_note_migrations",
       [&] { return bool(advance(db(), "nb1", Phase::kVerified, evidence_for("nb1", 2), clock)); }},
      {"cutover", "_morva_note_migrations",
       [&] {
         return bool(commit_native_cutover(db(), "nb1", evidence_for("nb1", 2), support::Bytes{'r'}, 9, clock));
       }},
  };
  for (const auto& step : steps) {
    const std::string before = dump();
    for (const char* op : {"INSERT", "UPDATE"}) {
      ASSERT_TRUE(db().exec(std::string("CREATE TRIGGER crash_") + op + " BEFORE " + op + " ON " + step.crash_table +
                            " BEGIN SELECT RAISE(ABORT,'crash'); END"));
    }
    EXPECT_FALSE(step.run()) << step.name;
    EXPECT_EQ(dump(), before) << step.name << " left a partial write";
    ASSERT_TRUE(db().exec("DROP TRIGGER crash_INSERT; DROP TRIGGER crash_UPDATE"));
    EXPECT_TRUE(step.run()) << step.name;
  }
  auto state = load_state(db(), "nb1");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, Phase::kNative);
  EXPECT_EQ(state->checkpoint->noteCount, 2u);
}

}  // namespace
}  // namespace morva::row_store::note_migration

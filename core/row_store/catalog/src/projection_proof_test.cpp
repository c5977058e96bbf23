#include "morva/note_catalog/projection_proof.h"

#include <gtest/gtest.h>

#include "morva/note_catalog/migration.h"
#include "morva/note_catalog/snapshot.h"
#include "morva/note_catalog/sync_cursors.h"
#include "morva/row_store/note_export.h"
#include "testing/note_fixture.h"

namespace morva::row_store::note_migration {
namespace {

using note_catalog::testing::field_op;
using note_catalog::testing::full_note;

class ProjectionProof : public note_catalog::testing::NoteStoreFixture {
 protected:
  support::ManualClock clock{1000};
  void to_shadow_with(std::vector<std::string> notes, bool complete = true) {
    ASSERT_TRUE(record_preflight(db(), {"nb1", notes.size(), 0, 0, 0, 0}, clock));
    ASSERT_TRUE(advance(db(), "nb1", NoteMigrationPhase::kShadow, std::nullopt, clock));
    NoteMigrationBackfillBatch b{"nb1", "b1", {}, complete};
    for (auto& n : notes) b.ops.push_back(full_note(n, "nb1"));
    ASSERT_TRUE(apply_backfill_batch(db(), b, clock));
  }
  void cursor(int64_t last, std::optional<int64_t> snapshot_upto, std::string room = "notes:nb1") {
    ASSERT_TRUE(save_sync_cursor(db(), {std::move(room), last, snapshot_upto ? std::optional<std::string>("snap") : std::nullopt,
                                        snapshot_upto}));
  }
  std::string failure() {
    auto r = projection_checkpoint(db(), "nb1");
    return r ? "ok" : r.error();
  }
};

TEST_F(ProjectionProof, PreconditionsInTheirOrder) {
  EXPECT_EQ(projection_checkpoint(db(), " ").error(), "note migration notebook id is invalid");
  EXPECT_EQ(failure(), "note migration must reach dual before attestation");
  to_shadow_with({"a", "b"});
  EXPECT_EQ(failure(), "note migration must reach dual before attestation");
  ASSERT_TRUE(advance(db(), "nb1", NoteMigrationPhase::kDual, std::nullopt, clock));
  EXPECT_EQ(failure(), "note catalog has no relay-confirmed horizon");
  cursor(-1, 0);
  EXPECT_EQ(failure(), "note catalog relay cursor does not match canonical room");
  cursor(5, std::nullopt);
  EXPECT_EQ(failure(), "note migration requires a persisted snapshot/late-join receipt");
  cursor(5, 6);
  EXPECT_EQ(failure(), "note migration requires a persisted snapshot/late-join receipt");
  cursor(5, 5);
  EXPECT_EQ(failure(), "ok");
  // A note outside the backfill makes the projection disagree with it.
  ASSERT_TRUE(apply(full_note("c", "nb1")));
  EXPECT_EQ(failure(), "note projection count differs from completed backfill");
  // Nothing was written: the read transaction ended with the call.
  EXPECT_TRUE(db().exec("BEGIN IMMEDIATE"));
  EXPECT_TRUE(db().exec("ROLLBACK"));
}

TEST_F(ProjectionProof, CheckpointIsTheSnapshotHashAtTheConfirmedHorizon) {
  to_shadow_with({"a", "b"});
  ASSERT_TRUE(advance(db(), "nb1", NoteMigrationPhase::kDual, std::nullopt, clock));
  cursor(9, 4);
  // Device-local derived values never take part.
  ASSERT_TRUE(db().exec("INSERT INTO morva_note_registers VALUES('a','word_count',x'31',1,0,zeroblob(32),0)"));
  auto cp = projection_checkpoint(db(), "nb1");
  ASSERT_TRUE(cp) << cp.error();
  EXPECT_EQ(cp->count, 2u);
  EXPECT_EQ(cp->snapshotUptoSeq, 9);
  EXPECT_TRUE(cp->lateJoinVerified);
  EXPECT_EQ(cp->parentGraphHash, *row_store::note_projection_component_hash(db(), "nb1", "parent_id"));
  EXPECT_EQ(cp->orderHash, *row_store::note_projection_component_hash(db(), "nb1", "sort_key"));
  EXPECT_EQ(cp->tombstoneHash, *row_store::note_projection_component_hash(db(), "nb1", "trashed"));

  // The same registers staged as a snapshot at the same horizon give the
  // same canonical hash, so two devices with equal catalogs agree.
  std::vector<codecs::NoteSnapshotRegister> regs;
  auto st = db().prepare(
      "SELECT note_id,field_id,value,hlc_wall,hlc_counter,actor_id,tombstone FROM morva_note_registers WHERE "
      "field_id!='word_count' ORDER BY note_id,field_id");
  ASSERT_TRUE(st);
  while (*st->step()) regs.push_back(*row_store::read_note_register(*st));
  EXPECT_EQ(cp->canonicalHash, note_catalog::snapshot_hash("nb1", 9, regs));

  auto e = evidence_from_checkpoints("nb1", "me", *cp, "peer", *cp);
  EXPECT_TRUE(validate_evidence("nb1", e, *load_backfill_checkpoint(db(), "nb1")));
  auto late = *cp;
  late.lateJoinVerified = false;
  EXPECT_FALSE(evidence_from_checkpoints("nb1", "me", *cp, "peer", late).lateJoinVerified);
}

}  // namespace
}  // namespace morva::row_store::note_migration

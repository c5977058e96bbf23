#include <gtest/gtest.h>

#include "morva/row_store/migration.h"
#include "morva/row_store/schema.h"
#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::RowStoreFixture;
using testing::tasks_schema;
using testing::text;

ShadowRow shadow_row(const std::string& id, std::vector<RowPageCell> values = {{"p_name", text("n")}}) {
  return ShadowRow{id, "db1", "T", id, 1, 2, false, std::move(values)};
}

MigrationBackfillBatch batch(std::vector<std::string> ids, bool complete = false,
                             std::optional<int64_t> seq = std::nullopt) {
  MigrationBackfillBatch b{"db1", 1, seq, {}, complete};
  for (const auto& id : ids) b.rows.push_back(shadow_row(id));
  return b;
}

TEST(BackfillRules, BatchValidation) {
  auto many = batch({});
  for (int i = 0; i < 5001; ++i) many.rows.push_back(shadow_row("r" + std::to_string(10000 + i)));
  auto spaces = batch({"a"});
  spaces.database_id = "  ";
  auto rev0 = batch({"a"});
  rev0.schema_revision = 0;
  auto other_db = batch({"a"});
  other_db.rows[0].database_id = "db2";
  struct Case {
    const char* name;
    MigrationBackfillBatch b;
    const char* error;
  };
  std::vector<Case> cases{
      {"5001 rows", many, "invalid migration backfill batch"},
      {"blank id", spaces, "invalid migration backfill batch"},
      {"revision 0", rev0, "invalid migration backfill batch"},
      {"negative sequence", batch({"a"}, false, -1), "invalid migration backfill batch"},
      {"empty, not final", batch({}), "only a final empty backfill batch is allowed"},
      {"duplicate ids", batch({"a", "a"}), "backfill rows must be scoped and strictly row-id sorted"},
      {"byte order", batch({"a", "B"}), "backfill rows must be scoped and strictly row-id sorted"},
      {"other database", other_db, "backfill rows must be scoped and strictly row-id sorted"},
  };
  for (const auto& c : cases) {
    auto r = migration::validate_backfill_batch(c.b);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().detail(), c.error) << c.name;
  }
  many.rows.pop_back();
  EXPECT_TRUE(migration::validate_backfill_batch(many));
  EXPECT_TRUE(migration::validate_backfill_batch(batch({}, true)));
  EXPECT_TRUE(migration::validate_backfill_batch(batch({"B", "a"})));
}

TEST(BackfillRules, InputHashTellsAbsentSequenceFromEveryValue) {
  auto absent = *migration::backfill_input_hash(batch({"a"}));
  for (int64_t seq : {int64_t{-1}, int64_t{0}, int64_t{42}})
    EXPECT_NE(*migration::backfill_input_hash(batch({"a"}, false, seq)), absent) << seq;
  EXPECT_EQ(*migration::backfill_input_hash(batch({"a"})), absent);
  EXPECT_NE(*migration::backfill_input_hash(batch({"a"}, true)), absent);
}

TEST(BackfillRules, ChainDoesNotDependOnBatchSplitting) {
  std::vector<std::string> ids{"a", "b", "c", "d", "e", "f"};
  auto fold = [&](std::vector<size_t> sizes) {
    std::optional<MigrationBackfillCheckpoint> c;
    size_t at = 0;
    for (size_t n : sizes) {
      auto next = migration::next_checkpoint(c, batch({ids.begin() + at, ids.begin() + at + n}));
      EXPECT_TRUE(next);
      c = *next;
      at += n;
    }
    return *c;
  };
  auto one = fold({6});
  auto split = fold({1, 5});
  EXPECT_EQ(one.canonical_hash, split.canonical_hash);
  EXPECT_EQ(one.count, 6u);
  EXPECT_EQ(split.last_row_id, "f");
  EXPECT_EQ(fold({3, 3}).canonical_hash, one.canonical_hash);
  auto empty = migration::next_checkpoint(std::nullopt, batch({}, true));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0u);
  EXPECT_FALSE(empty->last_row_id);
  // Cells are hashed in property order, whatever order they arrive in.
  auto r1 = shadow_row("x", {{"p_b", text("1")}, {"p_a", text("2")}});
  auto r2 = shadow_row("x", {{"p_a", text("2")}, {"p_b", text("1")}});
  EXPECT_EQ(*migration::canonical_row_bytes(r1), *migration::canonical_row_bytes(r2));
  EXPECT_EQ(*migration::canonical_row_bytes(shadow_row("q\"", {})),
            R"({"rowId":"q\"","databaseId":"db1","title":"T","sortKey":"q\"","createdAt":1,"updatedAt":2,)"
            R"("hasBody":false,"values":[]})");
}

class BackfillTest : public RowStoreFixture {
 protected:
  support::ManualClock clock{1700000000000};
  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(tasks_schema(SqlStorageMode::Shadow)));
    MigrationPreflightInput in{"db1", "nb", std::nullopt, 0, 3, 0, 0, 0, 0, 3};
    auto state = migration::run_preflight(db(), in, clock);
    ASSERT_TRUE(state);
    // An eligible preflight starts at Preflight; the backfill runs in Shadow.
    ASSERT_TRUE(db().exec("UPDATE _morva_row_migrations SET phase='shadow'"));
  }
  Result<RowMigrationState> run(const MigrationBackfillBatch& b) { return migration::run_backfill(db(), b, clock); }
  int64_t rows() { return scalar("SELECT count(*) FROM " + schema::quote_identifier(table_of("db1"))); }
};

TEST_F(BackfillTest, BatchesResumeReplayAndComplete) {
  auto first = run(batch({"a", "b"}));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->checkpoint->count, 2u);
  EXPECT_EQ(rows(), 2);
  // A lost reply: the same batch again answers the stored state.
  auto again = run(batch({"a", "b"}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->checkpoint, first->checkpoint);
  EXPECT_EQ(run(batch({"b", "c"})).error().detail(), "backfill batch overlaps or regresses its checkpoint");
  auto missing = batch({"c"});
  missing.rows[0].values.push_back({"p_gone", text("x")});
  EXPECT_EQ(run(missing).error().detail(), "backfill cell references unknown property");
  EXPECT_EQ(rows(), 2);
  auto last = run(batch({}, true, 42));
  ASSERT_TRUE(last) << last.error().text();
  EXPECT_TRUE(last->checkpoint->complete);
  EXPECT_EQ(last->checkpoint->count, 2u);
  EXPECT_EQ(last->checkpoint->canonical_hash, first->checkpoint->canonical_hash);
  EXPECT_EQ(run(batch({"c"}, false, 42)).error().detail(),
            "backfill checkpoint is complete or incompatible with this batch");
  auto loaded = migration::load_state(db(), "db1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->checkpoint, last->checkpoint);
}

TEST_F(BackfillTest, SnapshotSequenceMustStayTheSame) {
  ASSERT_TRUE(run(batch({"a"}, false, 42)));
  for (auto seq : {std::optional<int64_t>(41), std::optional<int64_t>()}) {
    EXPECT_EQ(run(batch({"b"}, false, seq)).error().detail(),
              "backfill checkpoint is complete or incompatible with this batch");
  }
  EXPECT_TRUE(run(batch({"b"}, false, 42)));
  auto stale = batch({"c"}, false, 42);
  stale.schema_revision = 2;
  EXPECT_EQ(run(stale).error().detail(), "backfill schema revision or storage mode is no longer current");
}

}  // namespace
}  // namespace morva::row_store

#include <gtest/gtest.h>

#include "morva/row_store/migration.h"
#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::RowStoreFixture;
using testing::tasks_schema;

class PreflightTest : public RowStoreFixture {
 protected:
  support::ManualClock clock{1700000000000};
  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(tasks_schema(SqlStorageMode::Shadow)));
  }
  // An eligible input for the tasks database (three live columns).
  static MigrationPreflightInput input() {
    MigrationPreflightInput in;
    in.database_id = "db1";
    in.notebook_id = "nb";
    in.row_count = 10;
    in.property_count = 3;
    in.body_row_count = 2;
    in.structure_schema_version = 3;
    return in;
  }
  std::optional<std::string> stored_text(const std::string& sql) {
    auto st = db().prepare(sql);
    if (!*st->step()) return std::nullopt;
    return *st->get_optional_text(0);
  }
  int64_t migration_rows() { return scalar("SELECT count(*) FROM _morva_row_migrations"); }
};

TEST_F(PreflightTest, ReasonsDecidePhaseAndStoredReason) {
  struct Case {
    const char* name;
    void (*change)(MigrationPreflightInput&);
    std::vector<std::string> reasons;
  };
  std::vector<Case> cases{
      {"eligible", [](MigrationPreflightInput&) {}, {}},
      {"blank notebooks and invalid values",
       [](MigrationPreflightInput& in) {
         in.notebook_id.reset();
         in.default_notebook_id = " ";
         in.invalid_value_count = 1;
       },
       {"missing_default_notebook", "invalid_values"}},
      {"structure v2", [](MigrationPreflightInput& in) { in.structure_schema_version = 2; },
       {"structure_schema_below_v3"}},
      {"views, filters",
       [](MigrationPreflightInput& in) {
         in.formula_or_rollup_view_count = 1;
         in.unsupported_filter_or_sort_count = 2;
       },
       {"formula_or_rollup_view", "unsupported_filter_or_sort"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db().exec("DELETE FROM _morva_row_migrations; UPDATE _morva_databases SET notebook_id=NULL"));
    auto in = input();
    c.change(in);
    auto state = migration::run_preflight(db(), in, clock);
    ASSERT_TRUE(state) << c.name << ": " << state.error().text();
    bool eligible = c.reasons.empty();
    EXPECT_EQ(state->phase, eligible ? RowMigrationPhase::Preflight : RowMigrationPhase::Shadow) << c.name;
    ASSERT_TRUE(state->preflight);
    EXPECT_EQ(state->preflight->reasons, c.reasons) << c.name;
    EXPECT_EQ(state->preflight->native_eligible, eligible) << c.name;
    std::string joined;
    for (const auto& r : c.reasons) joined += (joined.empty() ? "" : ",") + r;
    EXPECT_EQ(stored_text("SELECT reason FROM _morva_row_migrations"),
              eligible ? std::nullopt : std::optional<std::string>(joined))
        << c.name;
    EXPECT_EQ(state->reason, eligible ? std::nullopt : std::optional<std::string>(joined)) << c.name;
    EXPECT_EQ(stored_text("SELECT notebook_id FROM _morva_databases"), state->preflight->resolved_notebook_id)
        << c.name;
    // What was stored loads back as the returned state.
    auto loaded = migration::load_state(db(), "db1");
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->preflight, state->preflight) << c.name;
    EXPECT_EQ(loaded->phase, state->phase) << c.name;
  }
}

TEST_F(PreflightTest, NotebookResolutionKeepsAnExistingNotebook) {
  ASSERT_TRUE(db().exec("UPDATE _morva_databases SET notebook_id='old'"));
  auto in = input();
  in.notebook_id = " nb 2 ";
  auto state = migration::run_preflight(db(), in, clock);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->preflight->resolved_notebook_id, " nb 2 ");
  EXPECT_EQ(stored_text("SELECT notebook_id FROM _morva_databases WHERE database_id='db1'"), "old");
  // Spent: a second preflight returns the stored state and writes nothing.
  auto other = input();
  other.invalid_value_count = 5;
  other.property_count = 99;
  auto again = migration::run_preflight(db(), other, clock);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->preflight, state->preflight);
  EXPECT_EQ(migration_rows(), 1);
}

TEST_F(PreflightTest, RefusalsWriteNothing) {
  auto spaces = input();
  spaces.database_id = "  ";
  EXPECT_EQ(migration::run_preflight(db(), spaces, clock).error().detail(),
            "migration preflight database id is required");
  auto wrong_count = input();
  wrong_count.property_count = 4;
  EXPECT_EQ(migration::run_preflight(db(), wrong_count, clock).error().detail(),
            "preflight property count does not match persisted catalog");
  EXPECT_EQ(migration_rows(), 0);
  EXPECT_EQ(stored_text("SELECT notebook_id FROM _morva_databases WHERE database_id='db1'"), std::nullopt);
  ASSERT_TRUE(apply_schema(tasks_schema(SqlStorageMode::Native, 2)));
  EXPECT_EQ(migration::run_preflight(db(), input(), clock).error().detail(),
            "native database is missing migration evidence");
  EXPECT_EQ(migration_rows(), 0);
}

}  // namespace
}  // namespace morva::row_store

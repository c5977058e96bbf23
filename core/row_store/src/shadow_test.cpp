#include "morva/row_store/shadow.h"

#include <gtest/gtest.h>

#include "morva/row_store/apply.h"
#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::BatchBuilder;
using testing::RowStoreFixture;
using testing::tasks_schema;
using testing::text;

ShadowRow shadow_row(std::string id, std::vector<RowPageCell> cells = {}) {
  return ShadowRow{std::move(id), "db1", "T", "a0", 1, 2, true, std::move(cells)};
}

TEST_F(RowStoreFixture, ShadowReconciliationReplacesRowsAllOrNothing) {
  const auto schema = tasks_schema(SqlStorageMode::Shadow);
  ASSERT_TRUE(reconcile_shadow(db(), schema, {shadow_row("r1", {{"p_name", text("a")}}), shadow_row("r2")}));
  const std::string t = schema::quote_identifier(table_of("db1"));
  EXPECT_EQ(scalar("SELECT count(*) FROM " + t), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM " + t + " WHERE \"_title\"='T' AND \"_created_at\"=1"), 2);

  struct Case {
    const char* what;
    std::vector<ShadowRow> rows;
    std::string error;
  };
  auto other_db = shadow_row("r3");
  other_db.database_id = "db9";
  const Case cases[] = {
      {"row of another database", {shadow_row("r3"), other_db}, "invalid row-store schema: shadow row belongs to another database or has no id"},
      {"empty id", {shadow_row("")}, "invalid row-store schema: shadow row belongs to another database or has no id"},
      {"unknown property", {shadow_row("r3", {{"gone", text("x")}})},
       "invalid row-store schema: shadow cell references unknown property"},
      {"repeated property", {shadow_row("r3", {{"p_name", text("x")}, {"p_name", text("y")}})},
       "invalid row-store schema: shadow row repeats a property"},
      {"wrong kind", {shadow_row("r3", {{"p_done", text("x")}})},
       "invalid row-store schema: row value kind does not match checkbox column"},
      {"same id twice", {shadow_row("r3"), shadow_row("r3")}, "row-store database error: UNIQUE"},
  };
  for (const auto& c : cases) {
    auto r = reconcile_shadow(db(), schema, c.rows);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text().rfind(c.error, 0), 0u) << c.what << ": " << r.error().text();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + t), 2) << c.what << " left the previous shadow";
  }
  auto native = tasks_schema(SqlStorageMode::Native);
  EXPECT_EQ(reconcile_shadow(db(), native, {}).error().text(),
            "invalid row-store schema: shadow reconciliation is forbidden for a native database");
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_databases WHERE storage_mode='shadow'"), 1);
}

// Rows written by row batches during the dual phase must survive a
// reconciliation that only knows the legacy rows.
TEST_F(RowStoreFixture, ShadowReconciliationKeepsRowsWrittenInDual) {
  const auto schema = tasks_schema(SqlStorageMode::Shadow);
  ASSERT_TRUE(reconcile_shadow(db(), schema, {shadow_row("r1")}));
  ASSERT_TRUE(db().exec(testing::prove_dual_sql("db1")));
  auto written = apply_row_batch(std::nullopt, db(), BatchBuilder("op1", 10).set("r9", "p_name", text("new")).build(),
                                 true);
  ASSERT_TRUE(written) << written.error().text();
  auto renamed = schema;
  renamed.display_name = "Renamed";
  ASSERT_TRUE(reconcile_shadow(db(), renamed, {shadow_row("r1")}));
  const std::string t = schema::quote_identifier(table_of("db1"));
  EXPECT_EQ(scalar("SELECT count(*) FROM " + t + " WHERE \"_id\"='r9'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_databases WHERE display_name='Renamed'"), 1);
}

TEST_F(RowStoreFixture, CatalogListsLiveColumnsInOrder) {
  auto unknown = read_catalog(db(), "nope");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->state, "unavailable");
  EXPECT_TRUE(unknown->tables.empty());
  auto schema = tasks_schema();
  // Listed by ordinal, not by schema position.
  schema.columns[0].ordinal = 7;
  schema.columns[1].ordinal = 9;
  schema.columns[2].ordinal = 1;
  ASSERT_TRUE(apply_schema(schema));
  auto ready = read_catalog(db(), "db1");
  ASSERT_TRUE(ready) << ready.error().text();
  EXPECT_EQ(ready->state, "ready");
  ASSERT_EQ(ready->tables.size(), 1u);
  const auto& table = ready->tables[0];
  EXPECT_EQ(table.sql_name, table_of("db1"));
  EXPECT_EQ(table.schema_revision, 1u);
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.columns[0].property_id, "p_done");
  EXPECT_EQ(table.columns[1].property_id, "p_name");
  EXPECT_TRUE(table.columns[1].indexed);
  EXPECT_EQ(table.columns[2].logical_type, "number");
  ASSERT_TRUE(db().exec("UPDATE _morva_databases SET schema_revision=-1"));
  EXPECT_EQ(read_catalog(db(), "db1").error().text(), "invalid row-store schema: negative schema revision");
}

}  // namespace
}  // namespace morva::row_store

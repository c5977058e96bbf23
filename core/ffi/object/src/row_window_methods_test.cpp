#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/row_store/row_store.h"
#include "morva/testing/temp_dir.h"
#include "testing/core_fixture.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using testing::run;

row_store::DatabaseSchema tasks() {
  row_store::DatabaseSchema s;
  s.database_id = "db1";
  s.display_name = "Tasks";
  s.schema_revision = 1;
  s.storage_mode = row_store::SqlStorageMode::Shadow;
  s.sync_room_id = "db:db1";
  s.columns = {{"p_points", "Points", std::nullopt, row_store::LogicalType::Number, 0, false}};
  return s;
}

class RowWindowMethods : public testing::CoreFixture {
 protected:
  // The database turned native with three rows, as the migration would
  // leave it.
  void native_tasks() {
    ASSERT_TRUE(run(*core, core->vault_setup("pw")));
    ASSERT_TRUE(run(*core, core->row_store_reconcile_shadow(tasks(), {})));
    auto any = core->state()->require_row_store();
    ASSERT_TRUE(any);
    auto store = std::dynamic_pointer_cast<row_store::RowStore>(*any);
    auto guard = store->try_lock();
    ASSERT_TRUE(guard);
    auto& db = store->main();
    auto st = db.prepare("SELECT d.sql_name, c.sql_name FROM _morva_databases d JOIN _morva_columns c USING(database_id)");
    ASSERT_TRUE(st && *st->step());
    table = *st->get_text(0);
    const std::string column = *st->get_text(1);
    ASSERT_TRUE(db.exec("UPDATE _morva_databases SET storage_mode='native'"));
    ASSERT_TRUE(db.exec("INSERT INTO \"" + table + "\"(\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\",\"" +
                        column + "\") VALUES('r1','A','a0',1,1,5),('r2','B','a1',2,2,NULL),('r3','C','a2',3,3,2.5)"));
  }
  std::string table;
};

TEST_F(RowWindowMethods, EveryMethodNeedsAnOpenRowStore) {
  const std::string locked = "vault locked";
  EXPECT_EQ(run(*core, core->row_store_page_window("db1", std::nullopt, 0, std::nullopt)).error().message(), locked);
  EXPECT_EQ(run(*core, core->row_store_page_count("db1", std::nullopt)).error().message(), locked);
  EXPECT_EQ(run(*core, core->row_store_sql_query("q", {"SELECT 1", 0, 0})).error().message(), locked);
  EXPECT_EQ(core->row_store_cancel_query("q").error().message(), locked);
  EXPECT_EQ(run(*core, core->row_store_explain_query_plan("SELECT 1")).error().message(), locked);
  EXPECT_EQ(run(*core, core->row_store_save_query({std::nullopt, "db1", "n", "SELECT 1"})).error().message(), locked);
  EXPECT_EQ(run(*core, core->row_store_list_saved_queries("db1")).error().message(), locked);
  EXPECT_EQ(run(*core, core->row_store_rename_query("q", "n")).error().message(), locked);
  EXPECT_EQ(run(*core, core->row_store_delete_query("q")).error().message(), locked);
  // The request is read before the store is looked for.
  EXPECT_EQ(run(*core, core->row_store_page_window_json("{")).error().message().rfind("serialization error: ", 0), 0u);
  EXPECT_EQ(run(*core, core->row_store_page_window_json("{}")).error().message().rfind("serialization error: ", 0),
            0u);
}

TEST_F(RowWindowMethods, WindowsAndQueriesReadTheNativeRows) {
  native_tasks();
  auto page = run(*core, core->row_store_page_window("db1", std::nullopt, 2, 1));
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0].rowId, "r1");
  ASSERT_TRUE(page->next_cursor);
  auto rest = run(*core, core->row_store_page_window("db1", page->next_cursor, 2, std::nullopt));
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->rows.size(), 1u);
  EXPECT_EQ(rest->rows[0].rowId, "r3");
  EXPECT_EQ(*run(*core, core->row_store_page_count("db1", std::nullopt)), 3u);

  auto json = run(*core, core->row_store_page_window_json(
                             R"({"databaseId":"db1","direction":"forward","limit":1,"includeTotalCount":true,)"
                             R"("propertyIds":["p_points"],"sorts":[{"propertyId":"p_points","direction":"desc"}],)"
                             R"("filter":{"filter":{"propertyId":"p_points","operator":"gt","value":)"
                             R"({"kind":"integer","value":"1"}}}})"));
  ASSERT_TRUE(json) << json.error().message();
  EXPECT_EQ(json->rfind(R"({"databaseId":"db1","rows":[{"rowId":"r1","title":"A","sortKey":"a0","createdAt":1,)"
                        R"("updatedAt":1,"cells":[{"propertyId":"p_points","value":{"kind":"real","value":"5"}}]}],)"
                        R"("nextCursor":")",
                        0),
            0u)
      << *json;
  EXPECT_NE(json->find(R"("previousCursor":null,"totalCount":2,"schemaRevision":1,"generation":1,"status":"ready"})"),
            std::string::npos)
      << *json;

  auto q = run(*core, core->row_store_sql_query("q1", {"SELECT \"_id\" FROM \"" + table + "\" ORDER BY 1", 0, 0}));
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(q->rows.size(), 3u);
  EXPECT_EQ(q->referenced_database_ids, std::vector<std::string>{"db1"});
  auto plan = run(*core, core->row_store_explain_query_plan("SELECT * FROM \"" + table + "\""));
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_FALSE(plan->empty());

  auto saved = run(*core, core->row_store_save_query({std::nullopt, "db1", " Mine ", "SELECT 1"}));
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->name, "Mine");
  auto renamed = run(*core, core->row_store_rename_query(saved->id, "Ours"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "Ours");
  EXPECT_EQ(run(*core, core->row_store_list_saved_queries("db1"))->size(), 1u);
  ASSERT_TRUE(run(*core, core->row_store_delete_query(saved->id)));
  EXPECT_TRUE(run(*core, core->row_store_list_saved_queries("db1"))->empty());
  EXPECT_TRUE(core->row_store_cancel_query("nothing running"));
}

TEST_F(RowWindowMethods, LockingTheVaultStopsARunningQuery) {
  native_tasks();
  std::atomic<bool> done{false};
  CoreResult<row_store::query::SqlQueryResult> out = support::fail(CoreError::other("not run"));
  std::thread t([&] {
    out = run(*core, core->row_store_sql_query(
                         "long", {"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c) SELECT max(n) FROM c",
                                  0, 10000}));
    done = true;
  });
  auto any = core->state()->require_row_store();
  ASSERT_TRUE(any);
  while (!done && (*any)->running_queries() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  any->reset();
  ASSERT_TRUE(run(*core, core->vault_lock()));
  t.join();
  ASSERT_FALSE(out);
  // Interrupted while it ran; refused had the lock come before its
  // registration (a slow machine).
  EXPECT_TRUE(out.error().message() == "row-store database error: interrupted" ||
              out.error().message() == "SQL query rejected: row store is closing")
      << out.error().message();
  EXPECT_EQ(run(*core, core->row_store_sql_query("long", {"SELECT 1", 0, 0})).error().message(), "vault locked");
}

}  // namespace
}  // namespace morva::ffi

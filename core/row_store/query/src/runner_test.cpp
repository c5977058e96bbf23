#include "morva/row_store/query/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "morva/row_store/query/gate.h"
#include "testing/row_fixture.h"

namespace morva::row_store::query {
namespace {

using testing::RowStoreFixture;

constexpr const char* kRunaway =
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c) SELECT max(n) FROM c";

// A clock that runs `hook` on its `at`-th reading (the run reads it once at
// the start, then on every progress check).
class HookClock final : public support::Clock {
 public:
  HookClock(int at, std::function<void()> hook) : at_(at), hook_(std::move(hook)) {}
  int64_t now_ms() const override {
    if (++calls_ == at_) hook_();
    return 0;
  }

 private:
  const int at_;
  std::function<void()> hook_;
  mutable std::atomic<int> calls_{0};
};

class QueryFixture : public RowStoreFixture {
 protected:
  std::string table;
  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(testing::tasks_schema()));
    table = table_of("db1");
    ASSERT_TRUE(db().exec("INSERT INTO \"" + table +
                          "\"(\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\") VALUES "
                          "('r1','One','a0',1,1),('r2','Two','a1',2,2)"));
  }
  Result<SqlQueryResult> run(const std::string& sql, uint32_t max_rows = 0, const RunOptions& options = {},
                             const std::string& id = "q") {
    return run_sql_query(*store, id, {sql, max_rows, 0}, options);
  }
  // Runs a runaway query under `id` on another thread and applies `stop`
  // repeatedly once the run is registered (its clock's first reading comes
  // right after registration), until the run returns.
  Result<SqlQueryResult> run_until(const std::string& id, const std::function<void()>& stop) {
    Result<SqlQueryResult> out = support::fail(RowStoreError(RowStoreError::Kind::Database, "not run"));
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    HookClock clock(1, [&] { started = true; });
    std::thread t([&] {
      out = run_sql_query(*store, id, {kRunaway, 0, 10000}, {&clock});
      done = true;
    });
    while (!done) {
      if (started) stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    t.join();
    return out;
  }
};

TEST_F(QueryFixture, CellsColumnsAndRevisionsComeBackInTheirForms) {
  auto r = run("SELECT 3.0 AS a, 3, NULL, x'0102ff', 'txt', -0.0, 2.5, \"_title\" FROM \"" + table +
               "\" ORDER BY \"_id\"");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->columns.size(), 8u);
  EXPECT_EQ(r->columns[0].name, "a");
  EXPECT_FALSE(r->columns[0].declared_type);
  EXPECT_EQ(r->columns[7].name, "_title");
  EXPECT_EQ(r->columns[7].declared_type, "TEXT");
  ASSERT_EQ(r->rows.size(), 2u);
  EXPECT_EQ(r->rows[0].cells, (std::vector<SqlCell>{{"real", "3"},
                                                    {"integer", "3"},
                                                    {"null", std::nullopt},
                                                    {"blob", "AQL/"},
                                                    {"text", "txt"},
                                                    {"real", "-0"},
                                                    {"real", "2.5"},
                                                    {"text", "One"}}));
  EXPECT_FALSE(r->truncated);
  EXPECT_EQ(r->schema_revisions, (std::vector<SqlSchemaRevision>{{"db1", 1}}));
  EXPECT_EQ(r->referenced_database_ids, std::vector<std::string>{"db1"});

  auto constant = run("SELECT count(*) FROM notes, morva_schema");
  ASSERT_TRUE(constant) << constant.error().text();
  EXPECT_TRUE(constant->schema_revisions.empty());
  EXPECT_TRUE(constant->referenced_database_ids.empty());

  auto other = testing::tasks_schema();
  other.database_id = "db0";
  other.display_name = "Zebra";
  other.sync_room_id = "db:db0";
  ASSERT_TRUE(apply_schema(other));
  ASSERT_TRUE(db().exec("UPDATE _morva_databases SET schema_revision=4 WHERE database_id='db0'"));
  auto join = run("SELECT count(*) FROM \"" + table + "\", \"" + table_of("db0") + "\"");
  ASSERT_TRUE(join) << join.error().text();
  std::vector<SqlSchemaRevision> want = {{"db1", 1}, {"db0", 4}};
  if (table_of("db0") < table) std::swap(want[0], want[1]);
  EXPECT_EQ(join->schema_revisions, want) << "ordered by the tables' sql_name";
  EXPECT_EQ(join->referenced_database_ids.size(), 2u);
  EXPECT_EQ(join->referenced_database_ids[0], want[0].database_id);
}

TEST_F(QueryFixture, LimitsAreCheckedBeforeAndWhileRowsAreRead) {
  const std::string rows = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<300) SELECT n FROM c";
  struct Case {
    uint32_t max_rows;
    uint32_t timeout;
    std::string error;  // empty: runs
  };
  const Case cases[] = {
      {0, 0, ""},     {5000, 100, ""}, {5001, 0, "SQL query limit exceeded: max_rows exceeds 5000"},
      {0, 10000, ""}, {0, 99, "SQL query limit exceeded: timeout must be between 100 and 10000 ms"},
      {0, 10001, "SQL query limit exceeded: timeout must be between 100 and 10000 ms"},
  };
  for (const auto& c : cases) {
    auto r = run_sql_query(*store, "q", {rows, c.max_rows, c.timeout});
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  auto r = run(rows);
  EXPECT_EQ(r->rows.size(), 200u) << "0 means 200";
  EXPECT_TRUE(r->truncated);
  auto exact = run(rows, 300);
  EXPECT_EQ(exact->rows.size(), 300u);
  EXPECT_FALSE(exact->truncated);
  auto over = run(rows, 299);
  EXPECT_EQ(over->rows.size(), 299u);
  EXPECT_TRUE(over->truncated);

  // About 1,048,590 bytes a row: fifteen fit in 16 MiB, the sixteenth
  // crosses.
  auto big = run("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<20) "
                 "SELECT printf('%.*c', 1048576, 'x'), n FROM c");
  ASSERT_TRUE(big) << big.error().text();
  EXPECT_EQ(big->rows.size(), 15u);
  EXPECT_TRUE(big->truncated);
  auto huge = run("SELECT printf('%.*c', 16777213, 'x')");
  ASSERT_TRUE(huge) << huge.error().text();
  EXPECT_TRUE(huge->rows.empty());
  EXPECT_TRUE(huge->truncated);
  auto none = run("SELECT 1 WHERE 0");
  EXPECT_EQ(none->columns.size(), 1u);
  EXPECT_TRUE(none->rows.empty());
  EXPECT_FALSE(none->truncated);

  EXPECT_EQ(run("SELECT 1", 0, {}, " \t").error().text(), "SQL query rejected: query id is required");
}

TEST_F(QueryFixture, TheConnectionRefusesWhatTheGateCannotSee) {
  struct Case {
    std::string sql;
    std::string error;
  };
  const Case cases[] = {
      {"SELECT * FROM _morva_databases", "row-store database error: access to _morva_databases.database_id is prohibited"},
      {"SELECT * FROM _morva_columns", "row-store database error: access to _morva_columns.database_id is prohibited"},
      {"SELECT random()", "row-store database error: not authorized to use function: random"},
      {"SELECT * FROM sqlite_schema", "row-store database error: access to sqlite_master.type is prohibited"},
      {"SELECT ?1", "SQL query rejected: parameters are not supported in saved SQL"},
      {"SELECT :name", "SQL query rejected: parameters are not supported in saved SQL"},
      {"SELECT @x, $y", "SQL query rejected: parameters are not supported in saved SQL"},
      {"SELECT * FROM nosuch", "row-store database error: no such table: nosuch"},
      {"DELETE FROM notes", "SQL query rejected: only SELECT or WITH ... SELECT is allowed"},
  };
  for (const auto& c : cases) {
    auto r = run(c.sql);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().text(), c.error) << c.sql;
  }
  auto mixed = run("SELECT COUNT(option_id), Upper('x'), JSON_EXTRACT('{\"a\":1}','$.a') FROM morva_options");
  EXPECT_TRUE(mixed) << mixed.error().text();
  auto conn = open_confined(*store);
  ASSERT_TRUE(conn);
  EXPECT_FALSE(conn->query->db().exec("CREATE TEMP TABLE t(x)")) << "query_only holds without any authorizer";
}

TEST_F(QueryFixture, ASchemaChangeDuringTheRunDiscardsTheRows) {
  const std::string sql = "SELECT max(n) FROM \"" + table +
                          "\", (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<20000) "
                          "SELECT n FROM c)";
  Db& main = db();
  HookClock bump(2, [&] { ASSERT_TRUE(main.exec("UPDATE _morva_databases SET schema_revision=2")); });
  EXPECT_EQ(run(sql, 0, {&bump}).error().text(),
            "SQL query rejected: schema changed while the query was executing; retry against the new revision");
  auto again = run(sql);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->schema_revisions, (std::vector<SqlSchemaRevision>{{"db1", 2}}));
  HookClock rename(2, [&] { ASSERT_TRUE(main.exec("UPDATE _morva_databases SET sql_name='db_other'")); });
  EXPECT_EQ(run(sql, 0, {&rename}).error().text(),
            "SQL query rejected: referenced table disappeared from the schema catalog");
}

TEST_F(QueryFixture, TimeLimitsFollowTheInjectedClock) {
  support::ManualClock clock(1000);
  auto quick = run("SELECT 1", 0, {&clock});
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->elapsed_ms, 0u) << "a query that ends in time is never interrupted";
  Result<SqlQueryResult> out = support::fail(RowStoreError(RowStoreError::Kind::Database, "not run"));
  std::atomic<bool> done{false};
  std::thread t([&] {
    out = run_sql_query(*store, "slow", {kRunaway, 0, 500}, {&clock});
    done = true;
  });
  while (!done) {
    clock.advance(501);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  t.join();
  EXPECT_EQ(out.error().text(), "row-store database error: interrupted");
  EXPECT_FALSE(*store->cancel_query("slow")) << "the entry is gone";

  // The real clock stops a runaway statement too.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_sql_query(*store, "slow", {kRunaway, 0, 100}).error().text(), "row-store database error: interrupted");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(QueryFixture, CancelStopsOneRunAndFreesItsId) {
  EXPECT_FALSE(*store->cancel_query("never")) << "an unknown id is no failure";
  std::atomic<bool> refused{false};
  auto r = run_until("c1", [&] {
    if (!refused) {
      auto twice = run_sql_query(*store, "c1", {"SELECT 1", 0, 0});
      if (!twice && twice.error().text() == "SQL query rejected: query id is already active") refused = true;
      return;
    }
    (void)store->cancel_query("c1");
  });
  EXPECT_TRUE(refused) << "a second run under a running id is refused";
  EXPECT_EQ(r.error().text(), "row-store database error: interrupted");
  EXPECT_TRUE(run("SELECT 1", 0, {}, "c1")) << "the id is free again";
}

TEST_F(QueryFixture, ClosingInterruptsRunningQueriesAndRefusesNewOnes) {
  auto r = run_until("c2", [&] {
    store->mark_closing();
    (void)store->interrupt_queries();
  });
  EXPECT_EQ(r.error().text(), "row-store database error: interrupted");
  auto late = run("SELECT 1");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "SQL query rejected: row store is closing");
  EXPECT_EQ(explain_query_plan(*store, "SELECT 1").error().text(), "SQL query rejected: row store is closing");
  EXPECT_EQ(store->running_queries(), 0u);
}

TEST_F(QueryFixture, HeapGrowthBeyondTheBudgetStopsTheQuery) {
  const std::string sort = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<300000) "
                           "SELECT printf('%.*c', 64, 'x') || n AS v FROM c ORDER BY v DESC";
  EXPECT_EQ(run(sort, 1, {&SteadyClock::instance(), 1 << 20}).error().text(),
            "SQL query limit exceeded: query exceeds its memory budget");
  EXPECT_TRUE(run(sort, 1)) << "the default budget admits it";
}

TEST_F(QueryFixture, PlansPassTheSameGate) {
  auto plan = explain_query_plan(*store, "SELECT * FROM \"" + table + "\" WHERE \"_sort_key\" > 'a'");
  ASSERT_TRUE(plan) << plan.error().text();
  ASSERT_FALSE(plan->empty());
  EXPECT_NE(plan->front().find(table), std::string::npos) << plan->front();
  struct Case {
    std::string sql;
    std::string error;
  };
  const Case cases[] = {
      {"EXPLAIN QUERY PLAN SELECT 1", "SQL query rejected: only SELECT or WITH ... SELECT is allowed"},
      {"SELECT * FROM _morva_databases", "row-store database error: access to _morva_databases.database_id is prohibited"},
      {"SELECT random()", "row-store database error: not authorized to use function: random"},
      {"SELECT ?1", "SQL query rejected: parameters are not supported in saved SQL"},
  };
  for (const auto& c : cases) EXPECT_EQ(explain_query_plan(*store, c.sql).error().text(), c.error) << c.sql;
}

}  // namespace
}  // namespace morva::row_store::query

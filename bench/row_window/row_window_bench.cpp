// Reading a 100,000-row native database: one window of 200 rows with a
// filter and two sorts (first page and a page deep in the table), the same
// read through the SQL service, and how quickly a cancel stops a runaway
// recursive query.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "morva/row_store/query/runner.h"
#include "morva/row_store/row_store.h"
#include "morva/row_store/schema.h"
#include "morva/row_store/window/page.h"
#include "morva/testing/temp_dir.h"

namespace {

using namespace morva::row_store;

constexpr int kRows = 100000;

struct Table {
  morva::testing::TempDir dir;
  std::shared_ptr<RowStore> store;
  std::string table;
  std::string name_column;
  std::string points_column;

  Table() {
    std::array<uint8_t, 32> key;
    key.fill(3);
    store = *RowStore::open(dir.file(std::string(kFileName)), "vault", morva::crypto::Key(key));
    DatabaseSchema s;
    s.database_id = "db1";
    s.display_name = "Bench";
    s.schema_revision = 1;
    s.storage_mode = SqlStorageMode::Native;
    s.sync_room_id = "db:db1";
    s.columns = {{"p_name", "Name", std::nullopt, LogicalType::Text, 0, true},
                 {"p_points", "Points", std::nullopt, LogicalType::Number, 1, true}};
    Db& db = store->main();
    auto tx = ImmediateTx::begin(db);
    auto catalog = schema::normalized_catalog(s, std::nullopt);
    (void)schema::apply_database_schema(db, s, *catalog);
    table = catalog->sql_name;
    name_column = catalog->columns[0].sql_name;
    points_column = catalog->columns[1].sql_name;
    auto st = db.prepare("INSERT INTO " + schema::quote_identifier(table) +
                         "(\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\"," +
                         schema::quote_identifier(name_column) + "," + schema::quote_identifier(points_column) +
                         ") VALUES(?1,?2,?3,?4,?4,?5,?6)");
    for (int i = 0; i < kRows; ++i) {
      (void)st->bind_text(1, "row-" + std::to_string(i));
      (void)st->bind_text(2, "Title " + std::to_string(i % 997));
      (void)st->bind_text(3, "a" + std::to_string(i));
      (void)st->bind_int(4, 1700000000000 + (i * 7919) % kRows);
      if (i % 10 == 0) {
        (void)st->bind(5, SqlNull{});
      } else {
        (void)st->bind_text(5, "name " + std::to_string(i % 5003));
      }
      (void)st->bind_int(6, i % 1000);
      (void)st->run();
      (void)st->reset();
    }
    (void)tx->commit();
  }
};

Table& table() {
  static Table t;
  return t;
}

window::RowPageRequest filtered_request() {
  window::RowPageRequest r;
  r.database_id = "db1";
  r.limit = 200;
  window::RowFilterNode f;
  f.condition = window::RowFilter{"p_points", window::RowFilterOperator::Gte, RowValue{RowValueKind::kInteger, "500"}};
  r.filter = f;
  r.sorts = {{"p_points", window::RowSortDirection::Descending}, {"_created_at", window::RowSortDirection::Ascending}};
  return r;
}

void BM_WindowFilterTwoSorts(benchmark::State& state) {
  Table& t = table();
  auto request = filtered_request();
  if (state.range(0) > 0) {
    // A page far into the table: keyset paging costs the same there.
    for (int i = 0; i < state.range(0); ++i) {
      auto page = window::page_window(t.store->main(), request);
      request.cursor = page->next_cursor;
    }
  }
  for (auto _ : state) {
    auto page = window::page_window(t.store->main(), request);
    if (!page || page->rows.size() != 200) state.SkipWithError("window failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_WindowFilterTwoSorts)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SqlServiceSameWindow(benchmark::State& state) {
  Table& t = table();
  const std::string sql = "SELECT \"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\"," +
                          schema::quote_identifier(t.points_column) + " FROM " + schema::quote_identifier(t.table) +
                          " WHERE " + schema::quote_identifier(t.points_column) + " >= 500 ORDER BY " +
                          schema::quote_identifier(t.points_column) + " DESC, \"_created_at\" LIMIT 200";
  for (auto _ : state) {
    auto r = query::run_sql_query(*t.store, "bench", {sql, 200, 10000});
    if (!r || r->rows.size() != 200) state.SkipWithError(r ? "short result" : r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SqlServiceSameWindow)->Unit(benchmark::kMillisecond);

// From the cancel call to the query's return.
void BM_CancelRunawayQuery(benchmark::State& state) {
  Table& t = table();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point returned;
    std::thread runner([&] {
      (void)query::run_sql_query(
          *t.store, "runaway",
          {"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c) SELECT max(n) FROM c", 0, 10000});
      returned = std::chrono::steady_clock::now();
      done = true;
    });
    std::chrono::steady_clock::time_point cancelled;
    for (;;) {
      cancelled = std::chrono::steady_clock::now();
      auto found = t.store->cancel_query("runaway");
      if (found && *found) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
  }
}
BENCHMARK(BM_CancelRunawayQuery)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

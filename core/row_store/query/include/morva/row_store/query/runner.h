#pragma once
// Running one read-only SELECT from the SQL console, bounded in rows, cell
// bytes, time and memory, cancellable by a caller-chosen id, and reporting
// which native databases it read at which schema revision (no result at
// all when one of them changed while it ran). Also the query plan of such a
// statement.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/row_store.h"
#include "morva/row_store/sql.h"
#include "support/clock.h"

namespace morva::row_store::query {

struct SqlQueryRequest {
  std::string sql;
  uint32_t max_rows = 0;    // 0: kDefaultRows; above kMaxRows refused
  uint32_t timeout_ms = 0;  // 0: kDefaultTimeoutMs; else 100..10000
};

struct SqlColumn {
  std::string name;
  std::optional<std::string> declared_type;
};

struct SqlCell {
  std::string kind;  // "null", "integer", "real", "text", "blob"
  std::optional<std::string> value;
  friend bool operator==(const SqlCell&, const SqlCell&) = default;
};

struct SqlRow {
  std::vector<SqlCell> cells;
};

struct SqlSchemaRevision {
  std::string database_id;
  uint64_t revision = 0;
  friend bool operator==(const SqlSchemaRevision&, const SqlSchemaRevision&) = default;
};

struct SqlQueryResult {
  std::vector<SqlColumn> columns;
  std::vector<SqlRow> rows;
  bool truncated = false;
  uint64_t elapsed_ms = 0;
  std::vector<SqlSchemaRevision> schema_revisions;  // by table sql_name, byte order
  std::vector<std::string> referenced_database_ids;
};

inline constexpr uint32_t kDefaultRows = 200;
inline constexpr uint32_t kMaxRows = 5000;
inline constexpr uint32_t kDefaultTimeoutMs = 2000;
inline constexpr uint32_t kMinTimeoutMs = 100;
inline constexpr uint32_t kMaxTimeoutMs = 10000;
inline constexpr uint64_t kResultBudgetBytes = 16777216;
// How much SQLite's heap may grow while one query runs (sorts and temporary
// tables stay in memory) before the query is stopped.
inline constexpr int64_t kHeapBudgetBytes = int64_t{512} << 20;

// A monotonic millisecond clock: the run's time limit and elapsed time.
class SteadyClock final : public support::Clock {
 public:
  int64_t now_ms() const override;
  static const SteadyClock& instance();
};

// Test seams of the runner.
struct RunOptions {
  const support::Clock* clock = &SteadyClock::instance();
  int64_t heap_budget_bytes = kHeapBudgetBytes;
};

// One engine value as the console shows it.
SqlCell cell(sqlite3_value* value);

// table sql_name -> (database id, schema revision).
using TableRevisions = std::map<std::string, std::pair<std::string, uint64_t>>;
Result<TableRevisions> read_table_revisions(Db& db);
Result<std::pair<std::vector<SqlSchemaRevision>, std::vector<std::string>>> revisions_for_tables(
    const TableRevisions& after, const std::set<std::string>& referenced);

// The whole run under the store's query lifecycle and registry. Blocks the
// calling thread while the statement runs.
Result<SqlQueryResult> run_sql_query(RowStore& store, const std::string& query_id, const SqlQueryRequest& request,
                                     const RunOptions& options = {});

// The detail lines of "EXPLAIN QUERY PLAN " + sql, under the same gate.
Result<std::vector<std::string>> explain_query_plan(RowStore& store, std::string_view sql);

}  // namespace morva::row_store::query

#include "morva/row_store/query/runner.h"

#include <chrono>
#include <limits>

#include "morva/row_store/query/gate.h"
#include "morva/row_store/window.h"
#include "support/encoding.h"
#include "support/utf8.h"

namespace morva::row_store::query {
namespace {

RowStoreError rejected(std::string reason) {
  return RowStoreError(RowStoreError::Kind::QueryRejected, std::move(reason));
}
RowStoreError limit_error(std::string reason) {
  return RowStoreError(RowStoreError::Kind::QueryLimitExceeded, std::move(reason));
}

// What stops a running statement from outside its own work: a cancel or a
// closing store (the running query's flag), the time limit and the heap
// budget. SQLite asks every kProgressOps virtual machine steps.
constexpr int kProgressOps = 1000;

struct Watch {
  const RunningQuery* query = nullptr;
  const support::Clock* clock = nullptr;
  int64_t deadline_ms = 0;
  int64_t heap_limit = 0;
  bool heap_exceeded = false;
};

int on_progress(void* ctx) {
  auto* w = static_cast<Watch*>(ctx);
  if (w->query->stopped()) return 1;
  if (w->clock->now_ms() >= w->deadline_ms) return 1;
  // SQLite counts its heap for the whole process; the budget is measured
  // from where it stood when this query began.
  if (sqlite3_memory_used() > w->heap_limit) {
    w->heap_exceeded = true;
    return 1;
  }
  return 0;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t cell_size(const SqlCell& c) {
  return saturating_add(c.kind.size(), c.value ? c.value->size() : 4);
}

// The statement's part of a run: prepare, check, read. The registry entry,
// the authorizer and the progress handler are the caller's.
Result<void> read_rows(RunningQuery& q, const SqlQueryRequest& request, uint32_t max_rows, SqlQueryResult& out) {
  auto st = q.db().prepare(request.sql);
  if (!st) return support::fail(st.error());
  if (auto r = check_no_parameters(*st); !r) return r;
  sqlite3_stmt* raw = st->handle();
  const int n = sqlite3_column_count(raw);
  out.columns.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(raw, i);
    const char* declared = sqlite3_column_decltype(raw, i);
    out.columns.push_back({name ? name : "", declared ? std::optional<std::string>(declared) : std::nullopt});
  }
  uint64_t total = 0;
  for (;;) {
    auto more = st->step();
    if (!more) return support::fail(more.error());
    if (!*more) return {};
    if (out.rows.size() >= max_rows) {
      out.truncated = true;
      return {};
    }
    SqlRow row;
    row.cells.reserve(static_cast<size_t>(n));
    uint64_t size = 0;
    for (int i = 0; i < n; ++i) {
      row.cells.push_back(cell(sqlite3_column_value(raw, i)));
      size = saturating_add(size, cell_size(row.cells.back()));
      // Checked cell by cell, so one huge row never sits in memory whole.
      if (saturating_add(total, size) > kResultBudgetBytes) {
        out.truncated = true;
        return {};
      }
    }
    total += size;
    out.rows.push_back(std::move(row));
  }
}

}  // namespace

int64_t SteadyClock::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const SteadyClock& SteadyClock::instance() {
  static const SteadyClock clock;
  return clock;
}

SqlCell cell(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return {"integer", std::to_string(sqlite3_value_int64(value))};
    case SQLITE_FLOAT:
      return {"real", window::plain_real_text(sqlite3_value_double(value))};
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const int len = sqlite3_value_bytes(value);
      return {"text", std::string(p ? p : "", p ? static_cast<size_t>(len) : 0)};
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(value));
      const int len = sqlite3_value_bytes(value);
      return {"blob", support::base64_encode(support::ByteView(p, p ? static_cast<size_t>(len) : 0))};
    }
    default:
      return {"null", std::nullopt};
  }
}

Result<TableRevisions> read_table_revisions(Db& db) {
  auto st = db.prepare("SELECT database_id,sql_name,schema_revision FROM _morva_databases");
  if (!st) return support::fail(st.error());
  TableRevisions out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return out;
    auto id = st->get_text(0);
    if (!id) return support::fail(id.error());
    auto name = st->get_text(1);
    if (!name) return support::fail(name.error());
    auto rev = st->get_int(2);
    if (!rev) return support::fail(rev.error());
    if (*rev < 0) return support::fail(schema_error("negative schema revision"));
    out[std::move(*name)] = {std::move(*id), static_cast<uint64_t>(*rev)};
  }
}

Result<std::pair<std::vector<SqlSchemaRevision>, std::vector<std::string>>> revisions_for_tables(
    const TableRevisions& after, const std::set<std::string>& referenced) {
  std::pair<std::vector<SqlSchemaRevision>, std::vector<std::string>> out;
  // std::set orders by bytes already.
  for (const auto& name : referenced) {
    auto it = after.find(name);
    if (it == after.end()) return support::fail(rejected("referenced table disappeared from the schema catalog"));
    out.first.push_back({it->second.first, it->second.second});
    out.second.push_back(it->second.first);
  }
  return out;
}

Result<SqlQueryResult> run_sql_query(RowStore& store, const std::string& query_id, const SqlQueryRequest& request,
                                     const RunOptions& options) {
  auto permit = store.queries().begin();
  if (!permit) return support::fail(permit.error());
  if (auto r = validate_select(request.sql); !r) return support::fail(r.error());
  if (support::trim_unicode_space(query_id).empty()) return support::fail(rejected("query id is required"));
  const uint32_t max_rows = request.max_rows == 0 ? kDefaultRows : request.max_rows;
  if (max_rows > kMaxRows) return support::fail(limit_error("max_rows exceeds " + std::to_string(kMaxRows)));
  const uint32_t timeout = request.timeout_ms == 0 ? kDefaultTimeoutMs : request.timeout_ms;
  if (timeout < kMinTimeoutMs || timeout > kMaxTimeoutMs) {
    return support::fail(limit_error("timeout must be between 100 and 10000 ms"));
  }

  auto conn = open_confined(store);
  if (!conn) return support::fail(conn.error());
  RunningQuery& q = *conn->query;
  // Read before the authorizer goes in: it refuses _morva_databases.
  auto before = read_table_revisions(q.db());
  if (!before) return support::fail(before.error());
  install_authorizer(*conn);
  if (auto r = store.register_query(query_id, conn->query); !r) {
    remove_authorizer(*conn);
    return support::fail(r.error());
  }
  const int64_t start = options.clock->now_ms();
  Watch watch{&q, options.clock, start + static_cast<int64_t>(timeout), sqlite3_memory_used() + options.heap_budget_bytes,
              false};
  sqlite3_progress_handler(q.db().handle(), kProgressOps, on_progress, &watch);

  SqlQueryResult result;
  auto ran = read_rows(q, request, max_rows, result);

  // Finishing: the watch goes before it leaves scope, then the authorizer,
  // then the registry entry. A late cancel finds no entry, or a connection
  // that is still open because the entry holds it.
  sqlite3_progress_handler(q.db().handle(), 0, nullptr, nullptr);
  remove_authorizer(*conn);
  store.unregister_query(query_id);
  if (!ran) {
    if (watch.heap_exceeded) return support::fail(limit_error("query exceeds its memory budget"));
    return support::fail(ran.error());
  }

  std::set<std::string> referenced;
  {
    std::lock_guard lock(conn->read->mu);
    referenced = conn->read->names;
  }
  auto after = read_table_revisions(q.db());
  if (!after) return support::fail(after.error());
  auto revisions = revisions_for_tables(*after, referenced);
  if (!revisions) return support::fail(revisions.error());
  for (const auto& name : referenced) {
    auto b = before->find(name);
    if (b == before->end() || b->second != after->at(name)) {
      return support::fail(rejected("schema changed while the query was executing; retry against the new revision"));
    }
  }
  result.schema_revisions = std::move(revisions->first);
  result.referenced_database_ids = std::move(revisions->second);
  const int64_t elapsed = options.clock->now_ms() - start;
  result.elapsed_ms = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
  return result;
}

Result<std::vector<std::string>> explain_query_plan(RowStore& store, std::string_view sql) {
  auto permit = store.queries().begin();
  if (!permit) return support::fail(permit.error());
  if (auto r = validate_select(sql); !r) return support::fail(r.error());
  auto conn = open_confined(store);
  if (!conn) return support::fail(conn.error());
  install_authorizer(*conn);
  std::vector<std::string> lines;
  auto run = [&]() -> Result<void> {
    auto st = conn->query->db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    if (!st) return support::fail(st.error());
    if (auto r = check_no_parameters(*st); !r) return r;
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) return {};
      auto detail = st->get_text(3);
      if (!detail) return support::fail(detail.error());
      lines.push_back(std::move(*detail));
    }
  };
  auto ran = run();
  remove_authorizer(*conn);
  if (!ran) return support::fail(ran.error());
  return lines;
}

}  // namespace morva::row_store::query

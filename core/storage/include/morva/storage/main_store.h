#pragma once
// The main store "vault.sqlite3": its 22 tables and 10 indexes at schema
// version 1, the opening procedure with its refusals and repairs, and the
// generic column helpers the storage migrations use.
//
// These run on the one main store connection; the caller holds the
// main-store lock (AppState::lock_store) for the whole call. Table, column
// and index names are placed into the SQL as they are: pass only names of
// this schema, never outside input.
#include <string>
#include <string_view>
#include <vector>

#include "morva/error/error.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"

namespace morva::storage {

using error::Result;

inline constexpr int64_t kSchemaVersion = 1;

// Opens or creates the file and brings its schema to version 1 inside one
// transaction; on any failure the file keeps its previous schema. An empty
// path, ":memory:" and a path holding a NUL byte are refused (`Db`).
Result<sqlite::Connection> open(const std::string& path,
                                const support::Clock& clock = support::SystemClock::instance());

error::Error unsupported_schema_version(int64_t version);

Result<std::vector<std::string>> table_columns(sqlite::Connection& conn, std::string_view table);
Result<void> require_columns(sqlite::Connection& conn, std::string_view table,
                             const std::vector<std::string_view>& columns);
Result<void> ensure_column(sqlite::Connection& conn, std::string_view table,
                           std::string_view column, std::string_view declaration);
Result<void> ensure_index(sqlite::Connection& conn, std::string_view index,
                          std::string_view table, std::string_view columns);
Result<void> check_index_columns(sqlite::Connection& conn, std::string_view index,
                                 std::string_view expected_columns);
// Nothing when no row has that id or its value is NULL.
Result<std::optional<support::Bytes>> read_blob_column(sqlite::Connection& conn,
                                                       std::string_view table,
                                                       std::string_view column,
                                                       std::string_view id);
Result<void> write_blob_column(sqlite::Connection& conn, std::string_view table,
                               std::string_view column, std::string_view id,
                               support::ByteView bytes);

// The tables in schema order with their complete column lists.
struct TableColumns {
  std::string_view table;
  std::vector<std::string_view> columns;
};
const std::vector<TableColumns>& schema_tables();

}  // namespace morva::storage

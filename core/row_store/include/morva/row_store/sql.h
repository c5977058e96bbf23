#pragma once
// A thin owner of one SQLite connection of the row store and its
// statements. Every failure of SQLite becomes RowStoreError::Database with
// SQLite's message; values go in and out as SqlValue.
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "morva/row_store/error.h"
#include "morva/row_store/types.h"

namespace morva::row_store {

class Stmt {
 public:
  Stmt() = default;
  Stmt(Stmt&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are numbered from 1. A failing bind is reported at once.
  Result<void> bind(int index, const SqlValue& value);
  Result<void> bind_text(int index, std::string_view text);
  Result<void> bind_int(int index, int64_t value);
  // One step: true for a row, false when done.
  Result<bool> step();
  // Steps until done.
  Result<void> run();
  Result<void> reset();

  bool is_null(int col) const;
  SqlValue column(int col) const;
  // Column readers that check the stored type (a wrong type is Database).
  Result<int64_t> get_int(int col) const;
  Result<std::string> get_text(int col) const;
  Result<std::optional<std::string>> get_optional_text(int col) const;
  Result<std::optional<support::Bytes>> get_optional_blob(int col) const;
  Result<support::Bytes> get_bytes(int col) const;  // text or blob
  int column_count() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Db;
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  RowStoreError type_error(int col, const char* wanted) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One connection; closed when destroyed.
class Db {
 public:
  Db() = default;
  explicit Db(sqlite3* db) : db_(db) {}
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  Result<void> exec(std::string_view sql);
  Result<Stmt> prepare(std::string_view sql);
  int64_t changes() const { return sqlite3_changes64(db_); }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

RowStoreError db_error(sqlite3* db);

// Drops every table whose name `matches`, after the listing is complete.
Result<void> drop_tables_where(Db& db, bool (*matches)(std::string_view name));
inline RowStoreError schema_error(std::string message) {
  return RowStoreError(RowStoreError::Kind::InvalidSchema, std::move(message));
}

// "BEGIN IMMEDIATE" ... "COMMIT"; rolls back when destroyed before commit
// (a failed rollback is ignored: the apply's own error is what matters).
class ImmediateTx {
 public:
  static Result<ImmediateTx> begin(Db& db);
  ImmediateTx(ImmediateTx&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  ImmediateTx& operator=(ImmediateTx&&) = delete;
  ~ImmediateTx();
  Result<void> commit();

 private:
  explicit ImmediateTx(Db& db) : db_(&db) {}
  Db* db_;
};

// Runs `step` inside BEGIN IMMEDIATE and commits its success; a failed step
// rolls back, and a failed commit is the result.
template <class Step>
auto in_immediate_tx(Db& db, Step step) -> decltype(step()) {
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto result = step();
  if (!result) return result;
  if (auto done = tx->commit(); !done) return support::fail(done.error());
  return result;
}

}  // namespace morva::row_store

#pragma once
// A thin owner of one SQLite connection and its prepared statements. Every
// failure becomes the core's `Db` error with SQLite's message. Column
// readers check the stored type: a value of another type is an error, not a
// conversion.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/error/error.h"
#include "support/bytes.h"

namespace morva::sqlite {

using error::Result;
using support::Bytes;
using support::ByteView;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2, ...).
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, ByteView bytes);
  // Binds `bytes` without copying them, for large values. Requires: the
  // bytes stay alive and unchanged until the statement is reset, stepped to
  // its end or destroyed.
  Statement& bind_blob_ref(int index, ByteView bytes);
  Statement& bind_null(int index);

  // One step: true for a row, false when done.
  Result<bool> step();
  // Steps until done; for statements that return no rows.
  Result<void> run();
  Result<void> reset();
  // Steps through every remaining row and calls `fn(*this)` on it, which
  // returns a Result<void>; the first failure (of a step or of `fn`) ends
  // the walk and is returned.
  template <class Fn>
  Result<void> for_each_row(Fn&& fn) {
    for (;;) {
      SUPPORT_TRY_ASSIGN(const bool more, step());
      if (!more) return {};
      SUPPORT_TRY(fn(*this));
    }
  }
  // One value per remaining row, read by `read(*this)` -> Result<T>.
  template <class T, class Read>
  Result<std::vector<T>> collect(Read&& read) {
    std::vector<T> out;
    auto walked = for_each_row([&](Statement& row) -> Result<void> {
      SUPPORT_TRY_ASSIGN(T value, read(row));
      out.push_back(std::move(value));
      return {};
    });
    if (!walked) return support::propagate(std::move(walked));
    return out;
  }
  // Steps through every remaining row and collects one text column.
  Result<std::vector<std::string>> collect_text(int col);

  bool is_null(int col) const;
  Result<int64_t> get_int64(int col) const;
  Result<std::string> get_text(int col) const;
  Result<Bytes> get_blob(int col) const;
  // NULL gives nothing; other values as get_text / get_blob.
  Result<std::optional<std::string>> get_optional_text(int col) const;
  Result<std::optional<Bytes>> get_optional_blob(int col) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  error::Error type_error(int col, const char* wanted) const;
  error::Error bind_error_or_last() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = SQLITE_OK;  // first failing bind, reported by step()
};

class Connection {
 public:
  // The standard read-write-create open; no pragmas of its own.
  static Result<Connection> open(const std::string& path);

  Connection() = default;
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs a batch of statements separated by semicolons.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Rows changed by the last statement.
  int64_t changes() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// The `Db` error of a failing call on `db`.
error::Error db_error(sqlite3* db);

// An explicit "BEGIN" ... "COMMIT" on a held connection; rolls back when
// destroyed before commit(). Writes that belong together go through one.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

}  // namespace morva::sqlite

#include "morva/row_store/sql.h"

#include <vector>

#include "morva/row_store/schema.h"
#include "try.h"

namespace morva::row_store {

RowStoreError db_error(sqlite3* db) {
  return RowStoreError(RowStoreError::Kind::Database, db ? sqlite3_errmsg(db) : "out of memory");
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Result<void> Stmt::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<SqlNull>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* i = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (auto* t = std::get_if<std::string>(&value)) {
    rc = sqlite3_bind_text64(stmt_, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    const auto& b = std::get<support::Bytes>(value);
    // An empty vector has no data pointer, which SQLite would store as NULL.
    rc = b.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                   : sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) return support::fail(db_error(db_));
  return {};
}

Result<void> Stmt::bind_text(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return support::fail(db_error(db_));
  }
  return {};
}

Result<void> Stmt::bind_int(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return support::fail(db_error(db_));
  return {};
}

Result<bool> Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return support::fail(db_error(db_));
}

Result<void> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return support::fail(r.error());
    if (!*r) return {};
  }
}

Result<void> Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return {};
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Stmt::column_count() const { return sqlite3_column_count(stmt_); }

SqlValue Stmt::column(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, col);
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
      return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    case SQLITE_BLOB: {
      auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
      return support::Bytes(p, p + sqlite3_column_bytes(stmt_, col));
    }
    default: return SqlNull{};
  }
}

RowStoreError Stmt::type_error(int col, const char* wanted) const {
  return RowStoreError(RowStoreError::Kind::Database,
                       std::string("column ") + std::to_string(col) + " is not " + wanted);
}

Result<int64_t> Stmt::get_int(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return support::fail(type_error(col, "an integer"));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::string> Stmt::get_text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return support::fail(type_error(col, "text"));
  return std::get<std::string>(column(col));
}

Result<std::optional<std::string>> Stmt::get_optional_text(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  auto t = get_text(col);
  if (!t) return support::fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<support::Bytes> Stmt::get_bytes(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return support::fail(type_error(col, "a blob"));
  auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  return support::Bytes(p, p + sqlite3_column_bytes(stmt_, col));
}

Result<std::optional<support::Bytes>> Stmt::get_optional_blob(int col) const {
  if (is_null(col)) return std::optional<support::Bytes>();
  auto b = get_bytes(col);
  if (!b) return support::fail(b.error());
  return std::optional<support::Bytes>(std::move(*b));
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Db::~Db() { sqlite3_close_v2(db_); }

Result<void> Db::exec(std::string_view sql) {
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return support::fail(db_error(db_));
  }
  return {};
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return support::fail(db_error(db_));
  }
  return Stmt(db_, stmt);
}

Result<ImmediateTx> ImmediateTx::begin(Db& db) {
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return support::fail(r.error());
  return ImmediateTx(db);
}

ImmediateTx::~ImmediateTx() {
  if (db_) (void)db_->exec("ROLLBACK");
}

Result<void> ImmediateTx::commit() {
  auto r = db_->exec("COMMIT");
  if (!r) return r;  // still open: the destructor rolls back
  db_ = nullptr;
  return {};
}

Result<void> drop_tables_where(Db& db, bool (*matches)(std::string_view name)) {
  std::vector<std::string> names;
  {
    auto st = db.prepare("SELECT name FROM sqlite_master WHERE type='table'");
    if (!st) return support::fail(st.error());
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto name = st->get_text(0);
      if (!name) return support::fail(name.error());
      if (matches(*name)) names.push_back(std::move(*name));
    }
  }
  for (const auto& name : names) RS_TRY(db.exec("DROP TABLE " + schema::quote_identifier(name)));
  return {};
}

}  // namespace morva::row_store

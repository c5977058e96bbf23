#include "morva/storage/sqlite.h"

#include <utility>

namespace morva::sqlite {

using error::Error;

Error db_error(sqlite3* db) {
  if (!db) return Error::db("out of memory", SQLITE_NOMEM);
  return Error::db(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      stmt_(std::exchange(o.stmt_, nullptr)),
      bind_rc_(o.bind_rc_) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
    bind_rc_ = o.bind_rc_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

namespace {
void keep_first(int& first, int rc) {
  if (first == SQLITE_OK && rc != SQLITE_OK) first = rc;
}
}  // namespace

Statement& Statement::bind(int index, int64_t value) {
  keep_first(bind_rc_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  keep_first(bind_rc_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                           SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, ByteView bytes) {
  // A zero-length blob must still bind as a BLOB, not as NULL.
  static const uint8_t kEmpty = 0;
  const void* p = bytes.empty() ? &kEmpty : bytes.data();
  keep_first(bind_rc_, sqlite3_bind_blob64(stmt_, index, p, bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_blob_ref(int index, ByteView bytes) {
  static const uint8_t kEmpty = 0;
  const void* p = bytes.empty() ? &kEmpty : bytes.data();
  keep_first(bind_rc_, sqlite3_bind_blob64(stmt_, index, p, bytes.size(), SQLITE_STATIC));
  return *this;
}

Statement& Statement::bind_null(int index) {
  keep_first(bind_rc_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Error Statement::bind_error_or_last() const {
  if (bind_rc_ != SQLITE_OK) return Error::db(sqlite3_errstr(bind_rc_), bind_rc_);
  return db_error(db_);
}

Result<bool> Statement::step() {
  if (bind_rc_ != SQLITE_OK) return support::fail(bind_error_or_last());
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return support::fail(db_error(db_));
}

Result<void> Statement::run() {
  return for_each_row([](Statement&) -> Result<void> { return {}; });
}

Result<std::vector<std::string>> Statement::collect_text(int col) {
  return collect<std::string>([col](const Statement& row) { return row.get_text(col); });
}

Result<void> Statement::reset() {
  if (sqlite3_reset(stmt_) != SQLITE_OK) return support::fail(db_error(db_));
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
  return {};
}

namespace {
const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}
}  // namespace

Error Statement::type_error(int col, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return Error::db(std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, col)) +
                   " at index: " + std::to_string(col) + ", name: " + (name ? name : "") +
                   " (expected " + wanted + ")");
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Result<int64_t> Statement::get_int64(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) {
    return support::fail(type_error(col, "Integer"));
  }
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::string> Statement::get_text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return support::fail(type_error(col, "Text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<Bytes> Statement::get_blob(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB) return support::fail(type_error(col, "Blob"));
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt_, col));
  return p ? Bytes(p, p + n) : Bytes();
}

Result<std::optional<std::string>> Statement::get_optional_text(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  auto t = get_text(col);
  if (!t) return support::fail(std::move(t.error()));
  return std::optional<std::string>(std::move(*t));
}

Result<std::optional<Bytes>> Statement::get_optional_blob(int col) const {
  if (is_null(col)) return std::optional<Bytes>();
  auto b = get_blob(col);
  if (!b) return support::fail(std::move(b.error()));
  return std::optional<Bytes>(std::move(*b));
}

Result<Connection> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    Error e = db ? db_error(db) : Error::db(sqlite3_errstr(rc), rc);
    sqlite3_close(db);
    return support::fail(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Result<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    Error e = Error::db(msg ? msg : sqlite3_errstr(rc), rc);
    sqlite3_free(msg);
    return support::fail(std::move(e));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return support::fail(db_error(db_));
  return Statement(db_, stmt);
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Result<Transaction> Transaction::begin(Connection& conn) {
  auto r = conn.exec("BEGIN");
  if (!r) return support::fail(std::move(r.error()));
  return Transaction(conn);
}

Transaction::~Transaction() {
  if (conn_) (void)conn_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  Connection* c = std::exchange(conn_, nullptr);
  auto r = c->exec("COMMIT");
  if (!r) (void)c->exec("ROLLBACK");
  return r;
}

}  // namespace morva::sqlite

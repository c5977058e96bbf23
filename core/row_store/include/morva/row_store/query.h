#pragma once
// The guard of user SQL on a query connection: an authorizer that allows
// plain reading of the databases' physical tables and the published views
// and a short list of functions, and denies everything else; and the limits
// that bound what one query may allocate.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"

namespace morva::row_store::query {

// Physical tables a statement read, filled while it compiles.
struct ReadTables {
  std::mutex mu;
  std::set<std::string> names;  // guarded by mu
};

class Authorizer {
 public:
  Authorizer(std::set<std::string> allowed_tables, std::shared_ptr<ReadTables> read)
      : allowed_(std::move(allowed_tables)), read_(std::move(read)) {}
  // SQLITE_OK or SQLITE_DENY; never SQLITE_IGNORE. Arguments may be null.
  int decide(int action, const char* first, const char* second, const char* database, const char* inner) const;

 private:
  const std::set<std::string> allowed_;
  std::shared_ptr<ReadTables> read_;
};

std::shared_ptr<Authorizer> authorizer(std::set<std::string> allowed_tables, std::shared_ptr<ReadTables> read);

// Installs `auth` on the connection; the caller keeps `auth` alive while
// it is installed.
void install(Db& db, const std::shared_ptr<Authorizer>& auth);

// The private connection of one running query, shared by the run and the
// query registry: a cancel or a closing store interrupts it under the
// registry's mutex, and the connection closes only when the last holder lets
// go, so no interrupt ever reaches a closed connection.
class RunningQuery {
 public:
  explicit RunningQuery(Db db) : db_(std::move(db)) {}
  Db& db() { return db_; }
  // Stops the statement at its next step. The flag also catches a stop that
  // arrives before the statement starts, which SQLite would forget.
  void interrupt() {
    stopped_.store(true);
    sqlite3_interrupt(db_.handle());
  }
  bool stopped() const { return stopped_.load(); }

 private:
  Db db_;
  std::atomic<bool> stopped_{false};
};

// Limits of a connection that runs user SQL: a value or row may not exceed
// kMaxValueBytes, a statement kMaxSqlBytes, the page cache kQueryCacheKiB,
// and the connection refuses every write.
inline constexpr int kMaxValueBytes = 16 * 1024 * 1024;
inline constexpr int kMaxSqlBytes = 1024 * 1024;
inline constexpr int kQueryCacheKiB = 16384;
Result<void> limit_query_connection(Db& db);

}  // namespace morva::row_store::query

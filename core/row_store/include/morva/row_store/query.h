#pragma once
// The guard of user SQL on a query connection: an authorizer that allows
// plain reading of the databases' physical tables and the published views
// and a short list of functions, and denies everything else; and the limits
// that bound what one query may allocate.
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

// Limits of a connection that runs user SQL: a value or row may not exceed
// kMaxValueBytes, a statement kMaxSqlBytes, the page cache kQueryCacheKiB,
// and the connection refuses every write.
inline constexpr int kMaxValueBytes = 16 * 1024 * 1024;
inline constexpr int kMaxSqlBytes = 1024 * 1024;
inline constexpr int kQueryCacheKiB = 16384;
Result<void> limit_query_connection(Db& db);

}  // namespace morva::row_store::query

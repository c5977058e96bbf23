#pragma once
// The SQL console's saved queries: rows of _morva_local_queries, kept under
// a name and usually for one database. Saving checks the statement's form
// only; the full gate applies when the saved text runs.
//
// Every function runs on the row store's main connection; the caller holds
// the connection lock, so a save or rename returns the row as it wrote it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"
#include "morva/row_store/types.h"
#include "support/clock.h"

namespace morva::row_store::query {

struct SavedSqlQueryDraft {
  std::optional<std::string> id;  // absent: a new version 7 UUID
  std::optional<std::string> database_id;
  std::string name;
  std::string sql;
};

// Inserts or overwrites (keeping created_at) and reads the row back.
Result<SavedSqlQuery> save_query(Db& db, const SavedSqlQueryDraft& draft,
                                 const support::Clock& clock = support::SystemClock::instance(),
                                 support::Random& random = support::SystemRandom::instance());
// Newest change first, ties by id; only queries saved for this database id.
Result<std::vector<SavedSqlQuery>> list_saved_queries(Db& db, std::string_view database_id);
Result<SavedSqlQuery> rename_query(Db& db, std::string_view id, std::string_view name,
                                   const support::Clock& clock = support::SystemClock::instance());
// Succeeds whether or not the id exists.
Result<void> delete_query(Db& db, std::string_view id);

}  // namespace morva::row_store::query

#pragma once
// The gate in front of SQL that a person typed into the console: the form
// check (exactly one plain SELECT-kind statement, judged by SQLite's own
// parser), the confined read-only connection with its authorizer, and the
// parameter check. The authorizer on the confined connection is the real
// gate; the form check only gives early, clear reasons.
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "morva/row_store/error.h"
#include "morva/row_store/query.h"
#include "morva/row_store/row_store.h"

namespace morva::row_store::query {

// Succeeds, or fails with QueryRejected and one of: "query is empty",
// "invalid SQL: " and the parser's message, "exactly one statement is
// required", "only SELECT or WITH ... SELECT is allowed". Reads no store:
// the text is prepared (never run) on a private in-memory connection.
Result<void> validate_select(std::string_view sql);

// A connection confined for one statement: read-only by its open flags and
// "PRAGMA query_only", schema functions distrusted, allocation limits set,
// and the allowed set (every database table's sql_name) read before the
// authorizer goes in.
struct ConfinedConnection {
  std::shared_ptr<RunningQuery> query;
  std::set<std::string> allowed;
  std::shared_ptr<ReadTables> read = std::make_shared<ReadTables>();
  std::shared_ptr<Authorizer> auth;
};

// Steps 1 to 3 of the preparation: connection, PRAGMAs, allowed set.
Result<ConfinedConnection> open_confined(const RowStore& store);
// Installs the authorizer built from a copy of the allowed set.
void install_authorizer(ConfinedConnection& c);
// Removes it again (a failure is ignored).
void remove_authorizer(ConfinedConnection& c);

// A prepared statement with parameters is refused: QueryRejected
// "parameters are not supported in saved SQL".
Result<void> check_no_parameters(const Stmt& st);

}  // namespace morva::row_store::query

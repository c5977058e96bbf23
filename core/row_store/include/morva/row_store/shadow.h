#pragma once
// The shadow of a database whose rows still live in the legacy structure
// documents, and the catalog the SQL console reads.
#include <string_view>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/schema.h"
#include "morva/row_store/sql.h"
#include "morva/row_store/types.h"

namespace morva::row_store {

// Applies the schema and replaces the physical table's rows by `rows`, in
// one IMMEDIATE transaction (all or nothing). From the dual migration phase
// on the table also holds rows written by row batches: then only the schema
// is applied and the rows are kept.
// Requires: the caller holds the row store's main connection.
Result<void> reconcile_shadow(Db& db, const DatabaseSchema& schema, const std::vector<ShadowRow>& rows);

// The row replacement alone, inside the caller's transaction.
Result<void> replace_shadow_rows(Db& db, const DatabaseSchema& schema, const schema::NormalizedCatalog& catalog,
                                 const std::vector<ShadowRow>& rows);

// "ready" with the database's table and live columns, or "unavailable".
// Requires: the caller holds the row store's main connection.
Result<SqlCatalog> read_catalog(Db& db, std::string_view database_id);

}  // namespace morva::row_store

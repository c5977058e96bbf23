#pragma once
// The one-time move of database rows of the earlier model (db_rows, each
// under a key of its own) into pages, with a status property for to-do
// databases that carries the rows' done flags. The caller holds the main
// store connection and runs it inside one transaction.
#include <optional>
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"
#include "support/json/document.h"

namespace morva::storage {

// The plaintext of a legacy row: title required, done false and values {}
// when missing; or an array of up to three elements in that order.
// `Serialization` with the reader's text.
struct LegacyRowData {
  std::string title;
  bool done = false;
  support::json::Document values = support::json::Document::object();
};
error::Result<LegacyRowData> parse_legacy_row_data(std::string_view json);

// Converts every legacy row and records "rows_to_pages_v1_migrated" = "1"
// as its last step. Begins and ends no transaction itself.
error::Result<void> migrate_rows_to_pages(sqlite::Connection& conn, const crypto::Key& vault_key,
                                          const support::Clock& clock);

// Runs the migration once: skipped when the marker is exactly "1",
// otherwise inside BEGIN ... COMMIT, rolled back on failure.
error::Result<void> run_rows_to_pages_once(sqlite::Connection& conn, const crypto::Key& vault_key,
                                           const support::Clock& clock);

}  // namespace morva::storage

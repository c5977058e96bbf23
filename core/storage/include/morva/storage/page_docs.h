#pragma once
// A page's stored body in the pages table: a JSON value sealed as a record
// of scope "pages" under the page's key, resolved in the notebook scope the
// caller found for the body (nothing: the vault scope). The caller holds
// the main store connection. Bodies are written by the page body commands,
// which also create the row of a page that has none.
#include <optional>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"
#include "support/json/document.h"

namespace morva::storage {

// Nothing when there is no live row or the row has no body.
error::Result<std::optional<support::json::Document>> read_page_doc(sqlite::Connection& conn,
                                                           const crypto::Key& vault_key,
                                                           std::string_view page_id,
                                                           std::optional<std::string_view> notebook_id,
                                                           const support::Clock& clock);

}  // namespace morva::storage

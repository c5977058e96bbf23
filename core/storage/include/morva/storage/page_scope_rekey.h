#pragma once
// The page scope rekey journal: one settings row per page whose key scope
// is changing, written before any page is re-keyed and cleared only after
// the change is done. While an entry exists the page's body and key are
// refused. The caller holds the main store connection.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/error/error.h"
#include "morva/storage/sqlite.h"

namespace morva::storage {

using error::Result;

// A pending change of a page's scope; a null notebook id is the vault scope.
struct PendingPageScopeRekey {
  std::string page_id;
  std::optional<std::string> from;
  std::optional<std::string> to;

  friend bool operator==(const PendingPageScopeRekey&, const PendingPageScopeRekey&) = default;
};

// {"pageId":..,"from":..,"to":..} compact.
// Requires: the ids are UTF-8 (write_pending_page_scope_rekey checks it).
std::string pending_rekey_json(const PendingPageScopeRekey& record);
// Object form (pageId required, from/to optional or null, no member twice)
// or the three-element array form; `Serialization` with the reader's text.
Result<PendingPageScopeRekey> parse_pending_rekey(std::string_view json);

Result<std::optional<PendingPageScopeRekey>> read_pending_page_scope_rekey(
    sqlite::Connection& conn, std::string_view page_id);
Result<void> write_pending_page_scope_rekey(sqlite::Connection& conn,
                                            const PendingPageScopeRekey& record);
Result<void> clear_pending_page_scope_rekey(sqlite::Connection& conn, std::string_view page_id);
// Every pending entry in key order (for resuming interrupted changes).
Result<std::vector<PendingPageScopeRekey>> list_pending_page_scope_rekeys(sqlite::Connection& conn);

}  // namespace morva::storage

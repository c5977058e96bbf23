#pragma once
// Per-item steps of the row windows, the legacy-row backfill and the note
// catalog lookup: resolving requested properties and sorts against a
// database schema, the SELECT-list sort aliases, the sort values of a
// record's cursor, the upsert assignments and the lookup id check. Every SQL
// identifier is quoted (inner double quotes doubled); no input text reaches
// SQL any other way.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/types.h"
#include "support/json/document.h"

namespace morva::row_store {

// A schema property as the windows see it.
struct WindowProperty {
  std::string sql_column;
  uint8_t logical_type = 0;
};

struct ResolvedSelectedProperty {
  std::string property_id;
  std::string sql_column;
  uint8_t logical_type = 0;
  friend bool operator==(const ResolvedSelectedProperty&, const ResolvedSelectedProperty&) = default;
};

struct ResolvedSort {
  std::string property_id;
  std::string sql_column;
  uint8_t column_kind = 0;
  uint8_t direction = 0;
  friend bool operator==(const ResolvedSort&, const ResolvedSort&) = default;
};

struct RequestedSort {
  std::string property_id;
  uint8_t direction = 0;
};

namespace window {

// The property's column and kind code for a sort, or the schema error
// "row window references unknown property" (the row windows' resolver).
using SortColumnResolver =
    std::function<Result<std::pair<std::string, uint8_t>>(std::string_view property_id)>;

Result<std::vector<ResolvedSelectedProperty>> resolve_selected_entries(
    const std::vector<std::string>& requested, const std::map<std::string, WindowProperty, std::less<>>& properties);
Result<std::vector<ResolvedSort>> resolve_sort_entries(const std::vector<RequestedSort>& requested,
                                                       const SortColumnResolver& resolve_sort_column);
// `"<column>" AS "__morva_sort_<k>"` per sort.
std::vector<std::string> sort_alias_terms(const std::vector<ResolvedSort>& sorts);
// The record's value for each sort; nothing when a sorted property has no
// cell (the record then gets no cursor).
std::optional<std::vector<RowValue>> record_sort_values(const RowPageRecord& record,
                                                        const std::vector<ResolvedSort>& sorts);

}  // namespace window

namespace migration {
// `"<column>"=excluded."<column>"` per column.
std::vector<std::string> upsert_assignments(const std::vector<std::string>& columns);
}  // namespace migration

namespace note_catalog {
inline constexpr size_t kMaxLookupIdBytes = 512;
// The ids of a lookup request's JSON array; the error text is
// "invalid note catalog lookup id".
support::Result<std::vector<std::string>, std::string> lookup_ids(const support::json::Document& ids);
}  // namespace note_catalog

}  // namespace morva::row_store

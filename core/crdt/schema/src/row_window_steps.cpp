#include "morva/crdt/row_window_steps.h"

#include <set>

#include "morva/row_store/schema.h"
#include "morva/row_store/sql.h"

namespace morva::row_store {

using support::fail;


namespace window {

Result<std::vector<ResolvedSelectedProperty>> resolve_selected_entries(
    const std::vector<std::string>& requested, const std::map<std::string, WindowProperty, std::less<>>& properties) {
  std::vector<ResolvedSelectedProperty> out;
  std::set<std::string_view> seen;
  for (const std::string& id : requested) {
    if (!seen.insert(id).second) return fail(schema_error("row window selected property appears more than once"));
    auto it = properties.find(id);
    if (it == properties.end()) return fail(schema_error("row window references unknown property"));
    out.push_back({id, it->second.sql_column, it->second.logical_type});
  }
  return out;
}

Result<std::vector<ResolvedSort>> resolve_sort_entries(const std::vector<RequestedSort>& requested,
                                                       const SortColumnResolver& resolve_sort_column) {
  std::vector<ResolvedSort> out;
  std::set<std::string_view> seen;
  for (const RequestedSort& sort : requested) {
    if (!seen.insert(sort.property_id).second) {
      return fail(schema_error("row window sort property appears more than once"));
    }
    auto column = resolve_sort_column(sort.property_id);
    if (!column) return fail(column.error());
    out.push_back({sort.property_id, column->first, column->second, sort.direction});
  }
  return out;
}

std::vector<std::string> sort_alias_terms(const std::vector<ResolvedSort>& sorts) {
  std::vector<std::string> out;
  for (size_t k = 0; k < sorts.size(); ++k) {
    out.push_back(schema::quote_identifier(sorts[k].sql_column) + " AS \"__morva_sort_" + std::to_string(k) + "\"");
  }
  return out;
}

std::optional<std::vector<RowValue>> record_sort_values(const RowPageRecord& record,
                                                        const std::vector<ResolvedSort>& sorts) {
  std::vector<RowValue> out;
  for (const ResolvedSort& sort : sorts) {
    const std::string& id = sort.property_id;
    if (id == "_created_at") {
      out.push_back({RowValueKind::kInteger, std::to_string(record.created_at)});
    } else if (id == "_updated_at") {
      out.push_back({RowValueKind::kInteger, std::to_string(record.updated_at)});
    } else if (id == "_sort_key") {
      out.push_back({RowValueKind::kText, record.sort_key});
    } else if (id == "_title") {
      out.push_back({RowValueKind::kText, record.title});
    } else {
      const RowPageCell* cell = nullptr;
      for (const auto& c : record.cells) {
        if (c.property_id == id) {
          cell = &c;
          break;
        }
      }
      if (cell == nullptr) return std::nullopt;
      out.push_back(cell->value);
    }
  }
  return out;
}

}  // namespace window

namespace migration {
std::vector<std::string> upsert_assignments(const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(schema::quote_identifier(c) + "=excluded." + schema::quote_identifier(c));
  return out;
}
}  // namespace migration

namespace note_catalog {
support::Result<std::vector<std::string>, std::string> lookup_ids(const support::json::Document& ids) {
  const std::string invalid = "invalid note catalog lookup id";
  if (!ids.is_array()) return fail(invalid);
  std::vector<std::string> out;
  for (const auto& v : ids) {
    if (!v.is_string()) return fail(invalid);
    const std::string& s = v.get_ref<const std::string&>();
    if (s.empty() || s.size() > kMaxLookupIdBytes) return fail(invalid);
    for (char c : s) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == ':' || c == '_';
      if (!ok) return fail(invalid);
    }
    out.push_back(s);
  }
  return out;
}
}  // namespace note_catalog

}  // namespace morva::row_store

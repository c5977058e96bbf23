#include "morva/app/model/records/native_row_conversion.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "morva/app/model/records/sort_orders.h"
#include "support/utf8.h"

namespace morva::app::model {
namespace {

using Error = NativeRowConversionError;

// Property types by id; with a repeated id the first column counts.
std::unordered_map<std::string_view, PropertyType> stored_columns(const DatabaseDef& db) {
  std::unordered_map<std::string_view, PropertyType> out;
  for (const auto& p : db.properties) out.emplace(p.id, p.type);
  return out;
}

bool is_stored(const std::unordered_map<std::string_view, PropertyType>& columns, std::string_view key) {
  auto it = columns.find(key);
  return it != columns.end() && isStoredPropertyType(it->second);
}

support::Result<RowMutationValue, Error> map_value(const PropValue* v) {
  if (!v) return RowMutationValue{RowNull{}};
  switch (v->kind()) {
    case PropValue::Kind::string: return RowMutationValue{*v->asString()};
    case PropValue::Kind::boolean: return RowMutationValue{*v->asBool()};
    case PropValue::Kind::number: {
      double x = *v->asNumber();
      if (!std::isfinite(x)) return support::fail(Error{"non-finite legacy number"});
      return RowMutationValue{x};
    }
    case PropValue::Kind::list: {
      json::Out out;
      out.strings(*v->asList());
      auto text = out.finish();
      if (!text || !support::is_utf8(*text)) return support::fail(Error{"legacy list is not UTF-8 JSON"});
      return RowMutationValue{RowJson{std::move(*text)}};
    }
  }
  return RowMutationValue{RowNull{}};
}

std::vector<std::string> sorted_keys(std::set<std::string> keys) {
  std::vector<std::string> out(keys.begin(), keys.end());
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return standardLess(a, b); });
  return out;
}

const PropValue* find(const PropValues& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace

bool isStoredPropertyType(PropertyType type) {
  return type != PropertyType::formula && type != PropertyType::createdAt && type != PropertyType::updatedAt &&
         type != PropertyType::rollup;
}

support::Result<std::map<std::string, RowMutationValue>, NativeRowConversionError> nativeRowValues(
    const PropValues& values, const DatabaseDef& database) {
  auto columns = stored_columns(database);
  std::set<std::string> keys;
  for (const auto& [k, v] : values) keys.insert(k);
  std::map<std::string, RowMutationValue> out;
  for (const auto& key : sorted_keys(std::move(keys))) {
    if (!is_stored(columns, key)) continue;
    auto mapped = map_value(find(values, key));
    if (!mapped) return support::propagate(std::move(mapped));
    out.emplace(key, std::move(*mapped));
  }
  return out;
}

support::Result<std::vector<RowFieldUpdate>, NativeRowConversionError> nativeRowUpdates(const PreviewPage& before,
                                                                                      const PreviewPage& after,
                                                                                      const DatabaseDef& database) {
  std::vector<RowFieldUpdate> out;
  if (before.title != after.title) out.push_back(RowTitleUpdate{after.title});
  if (before.sortKey != after.sortKey) out.push_back(RowSortKeyUpdate{after.sortKey});
  auto columns = stored_columns(database);
  std::set<std::string> keys;
  for (const auto& [k, v] : before.values) keys.insert(k);
  for (const auto& [k, v] : after.values) keys.insert(k);
  for (const auto& key : sorted_keys(std::move(keys))) {
    if (!is_stored(columns, key)) continue;
    const PropValue* o = find(before.values, key);
    const PropValue* n = find(after.values, key);
    if (!o && !n) continue;
    if (o && n && *o == *n) continue;
    auto mapped = map_value(n);
    if (!mapped) return support::propagate(std::move(mapped));
    out.push_back(RowPropertyUpdate{key, std::move(*mapped)});
  }
  return out;
}

}  // namespace morva::app::model

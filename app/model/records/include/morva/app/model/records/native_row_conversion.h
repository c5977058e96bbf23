#pragma once
// Turns legacy rows (pages with a `values` map) of a natively stored
// database into the values and field updates of row-store commands.
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/page.h"
#include "support/result.h"

namespace morva::app::model {

struct RowNull {
  friend bool operator==(RowNull, RowNull) = default;
};
struct RowJson {
  std::string text;
  friend bool operator==(const RowJson&, const RowJson&) = default;
};
// A value as the row store writes it (`integer` is never produced here).
using RowMutationValue = std::variant<int64_t, double, std::string, bool, RowJson, RowNull>;

struct RowTitleUpdate {
  std::string title;
  friend bool operator==(const RowTitleUpdate&, const RowTitleUpdate&) = default;
};
struct RowSortKeyUpdate {
  std::string sortKey;
  friend bool operator==(const RowSortKeyUpdate&, const RowSortKeyUpdate&) = default;
};
struct RowPropertyUpdate {
  std::string propertyId;
  RowMutationValue value;
  friend bool operator==(const RowPropertyUpdate&, const RowPropertyUpdate&) = default;
};
using RowFieldUpdate = std::variant<RowTitleUpdate, RowSortKeyUpdate, RowPropertyUpdate>;

// The catalog cannot take a value ("non-finite legacy number", "legacy
// list is not UTF-8 JSON").
struct NativeRowConversionError {
  std::string message;
  std::string description() const { return "The native database catalog is not writable: " + message; }
};

// Whether a property of this type keeps its values in the row store
// (computed types do not).
bool isStoredPropertyType(PropertyType type);

support::Result<std::map<std::string, RowMutationValue>, NativeRowConversionError> nativeRowValues(
    const PropValues& values, const DatabaseDef& database);

// Title, sort key, then changed stored properties ascending by id.
support::Result<std::vector<RowFieldUpdate>, NativeRowConversionError> nativeRowUpdates(const PreviewPage& before,
                                                                                      const PreviewPage& after,
                                                                                      const DatabaseDef& database);

}  // namespace morva::app::model

#pragma once
// Reading a field of a row by key across the databases of a view, the
// calendar date of a row, and carrying option ids between databases.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/page.h"

namespace morva::app::model {

// Computes values a row does not store (formulas, rollups, "rev:" keys).
using DerivedValueResolver =
    std::function<std::optional<PropValue>(const PreviewPage&, const DatabaseDef&, std::string_view key)>;

// The row's own date, else the first date column holding a day; a day, or
// a day and "THH:mm".
std::optional<std::string> recordCalendarDates(const DatabaseDef& db, const PreviewPage& row);

// The value of a built-in key shared by every row reading ("title", "done",
// "date", "flagged", "priority"); none (outer) for any other key.
std::optional<std::optional<PropValue>> builtInRowValue(const PreviewPage& row, std::string_view key,
                                                        const DatabaseDef& db);

const PropertyDef* matchingProperty(std::string_view key, const DatabaseDef& db,
                                    const std::vector<const DatabaseDef*>& databases);

std::optional<PropValue> sourcedFieldValue(const PreviewPage& row, std::string_view key, const DatabaseDef& db,
                                           const std::vector<const DatabaseDef*>& databases,
                                           const DerivedValueResolver& resolver);

std::string translatedOptionID(const std::string& id, const PropertyDef& column,
                               const std::vector<const DatabaseDef*>& databases);
std::optional<FilterValue> translatedOptionValue(const std::optional<FilterValue>& value, const PropertyDef& column,
                                                 const std::vector<const DatabaseDef*>& databases);

}  // namespace morva::app::model

#pragma once
// Evaluating a view's settings against the rows of one database: parent
// page, filter tree, hidden done rows and the view's sort order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/field_values.h"
#include "morva/app/model/filters/record_sort.h"

namespace morva::app::model {

// The value of a key of a row of `db`: built-in keys, then the resolver,
// then created/updated columns, then the stored value.
std::optional<PropValue> rowFieldValue(const PreviewPage& row, std::string_view key, const DatabaseDef& db,
                                       const DerivedValueResolver& resolver);

bool matchesFilterNode(const FilterNode& node, const PreviewPage& row, const DatabaseDef& db, std::string_view today,
                       const DerivedValueResolver& resolver);

void collectOptionRanks(std::string_view propId, const DatabaseDef& db, OptionRanks& into);

// The rows the view shows, in display order. `localeId` is the interface
// language's locale for the title tie-break.
std::vector<const PreviewPage*> viewRows(const std::vector<PreviewPage>& rows, const DatabaseDef& db,
                                         const ViewConfig& config, std::string_view today,
                                         const DerivedValueResolver& resolver, std::string_view localeId);

}  // namespace morva::app::model

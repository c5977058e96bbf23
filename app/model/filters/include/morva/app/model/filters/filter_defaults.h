#pragma once
// The values a new row takes from its view's filter, and the grouping of
// rows into one column per option of a select-like property.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/page.h"

namespace morva::app::model {

// Collects the values of the equality conditions reachable through "and"
// groups ("or" groups give nothing); a later condition on the same property
// wins. Built-in ids and empty values give nothing. Nesting deeper than
// `kMaxFilterDepth` is not visited.
void filterDefaultValues(const FilterNode& node, std::map<std::string, PropValue>& into);

struct OptionColumn {
  std::optional<SelectOption> option;  // none for the final column
  std::vector<const PreviewPage*> rows;
};

// One column per option in option order, then the column of rows without a
// matching option (always present).
std::vector<OptionColumn> optionColumns(const std::vector<PreviewPage>& rows, const PropertyDef& property);

}  // namespace morva::app::model

#pragma once
// Reducing the values of one column to one figure: table footers, chart
// groups, rollups and task summaries.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morva/app/model/types/prop_value.h"
#include "morva/app/model/types/schema.h"

namespace morva::app::model {

struct AggregateNone {
  friend bool operator==(AggregateNone, AggregateNone) = default;
};
// A number, a stored date text (earliest, latest) or nothing to aggregate.
using AggregateResult = std::variant<double, std::string, AggregateNone>;

// Only finite numbers count as numeric values: numbers stored as texts must
// be finite decimals (no "nan", "inf" or hexadecimal), and non-finite stored
// numbers are left out, so sums and averages stay finite.
std::optional<double> aggregateNumericValue(const std::optional<PropValue>& entry);

AggregateResult aggregateValues(const std::vector<std::optional<PropValue>>& values, AggKind kind);

}  // namespace morva::app::model

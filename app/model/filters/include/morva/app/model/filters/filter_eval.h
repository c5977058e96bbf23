#pragma once
// Deciding filter conditions and trees against a record's values.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "morva/app/model/filters/view_model.h"

namespace morva::app::model {

bool filterEquals(const std::optional<PropValue>& cell, const std::optional<PropValue>& value,
                  std::optional<PropertyType> type);
bool filterContains(const std::optional<PropValue>& cell, const std::optional<PropValue>& value);
bool filterCompare(const std::optional<PropValue>& cell, const std::optional<PropValue>& value, FilterOp op,
                   std::optional<PropertyType> type);
// `today` is a day text; relative dates resolve against it in the UTC
// reading.
bool conditionHolds(FilterOp op, const std::optional<PropValue>& cell, const std::optional<FilterValue>& value,
                    std::optional<PropertyType> type, std::string_view today);

// What a tree evaluation reads of a record: its value for a key and the
// type hint for that key.
struct FilterSubject {
  std::function<std::optional<PropValue>(std::string_view key)> cell;
  std::function<std::optional<PropertyType>(std::string_view key)> type;
  // When set, decides each condition in place of `cell` and `type`: for
  // readers that skip unknown keys or carry option ids between databases.
  std::function<bool(const FilterCondition& condition, std::string_view today)> condition;
};

// An empty group holds; "and" and "or" stop at the first deciding child.
// Trees come from stored views; evaluation recurses at most
// `kMaxFilterDepth` levels and a deeper subtree does not hold.
bool filterHolds(const FilterGroup& group, const FilterSubject& subject, std::string_view today);

}  // namespace morva::app::model

#pragma once
// Ordering the records of a view by its sort keys.
//
// The comparison is a strict weak order, so the stable sort that applies it
// is well defined for every input: values of different kinds are ordered
// by kind (numbers, truth values, texts, lists) rather than by their display
// texts, a NaN sorts after every other number and equals another NaN, and
// missing values go last whatever the direction.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/page.h"

namespace morva::app::model {

// Option id → rank, per sort key (only select and status columns).
using OptionRanks = std::map<std::string, std::map<std::string, int64_t>>;

// -1, 0 or +1 for one sort key; `ranks` may be null.
int compareSortValues(const std::optional<PropValue>& x, const std::optional<PropValue>& y, SortDirection dir,
                      const std::map<std::string, int64_t>* ranks);

struct KeyedRow {
  const PreviewPage* row = nullptr;
  std::vector<std::optional<PropValue>> keys;  // one per sort, in order
};

// Sorts stably by the sorts, then (without sorts) by sort key, then by title
// in the interface locale, then by sort key; with `compareIds`, equal sort
// keys fall back to the row ids (rows of several databases).
void sortKeyedRows(std::vector<KeyedRow>& rows, const std::vector<SortSpec>& sorts, const OptionRanks& ranks,
                   std::string_view localeId, bool compareIds = false);

// The sort key of a priority: 1, 2, 3 for low, medium, high; none without.
std::optional<PropValue> prioritySortKey(std::optional<TaskPriority> priority);

// Titles in the collation of the interface locale (`localeId` such as
// "de_DE"), case-sensitive; -1, 0 or +1.
int compareTitles(std::string_view a, std::string_view b, std::string_view localeId);

// The ranks of the options of a select or status column, by option order.
std::optional<std::map<std::string, int64_t>> optionRanks(const PropertyDef& column);

}  // namespace morva::app::model

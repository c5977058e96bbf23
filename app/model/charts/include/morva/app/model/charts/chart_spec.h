#pragma once
// The stored state of one chart block: the database it reads, an optional
// row filter and the chart settings. It travels as JSON text in the block's
// "spec" attribute, written by collaborators, so reading never fails on a
// part: unreadable parts fall back to absent or default values.
#include <optional>
#include <string>
#include <string_view>

#include "morva/app/model/filters/view_model.h"

namespace morva::app::model {

struct ChartSpec {
  std::optional<std::string> sourceDatabaseId;  // the one source kind: a database
  std::optional<FilterGroup> filter;
  ChartConfig chart;
  friend bool operator==(const ChartSpec&, const ChartSpec&) = default;
};

// Compact JSON with the keys sorted at every level; "{}" when the chart's
// state cannot be encoded (a non-finite height, a filter tree too deep).
std::string encodeChartSpecJSON(const ChartSpec& spec);
// None for absent or empty text, text that is not JSON, or a top-level value
// that is not an object.
std::optional<ChartSpec> decodeChartSpecJSON(std::optional<std::string_view> text);

}  // namespace morva::app::model

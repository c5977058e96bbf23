#pragma once
// The figures of one chart: rows grouped by the x property (categories or
// date buckets), optionally split by a series property, aggregated, sorted
// and cut to a limit; or one key figure. A pure function of its inputs.
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/filters/field_values.h"
#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/localizer.h"
#include "morva/app/model/types/page.h"

namespace morva::app::model {

// A date axis holds at most this many slices: finer buckets coarsen, and
// months beyond it keep only the latest.
inline constexpr size_t kMaxDateSlices = 60;
// The walk over bucket keys stops after this many keys (plus one).
inline constexpr size_t kMaxBucketKeys = 1000;

struct ChartSlice {
  std::string key;  // group or bucket key, "|" and the series key with series
  std::string label;
  std::optional<std::string> series;
  std::optional<OptionColor> color;
  double value = 0;
  std::vector<std::string> rowIds;
  friend bool operator==(const ChartSlice&, const ChartSlice&) = default;
};

struct ChartDataset {
  std::vector<ChartSlice> slices;
  std::vector<std::string> labels;
  std::vector<std::string> seriesNames;
  std::vector<OptionColor> seriesColors;
  bool isKPI = false;
  std::optional<double> kpiValue;
  bool isPercent = false;
  std::optional<ChartDateBucket> coarsenedTo;
  std::string valueLabel;
  friend bool operator==(const ChartDataset&, const ChartDataset&) = default;
};

// `rows` have passed the chart's filter already; their order is kept in
// each slice's row ids. `resolver` reads computed values (may be empty).
ChartDataset computeChartDataset(const DatabaseDef& db, const std::vector<const PreviewPage*>& rows,
                                 const ChartConfig& config, const DerivedValueResolver& resolver,
                                 const Localizer& l10n);

// A chart number in the interface language: at most two fraction digits,
// " %" appended for percentage datasets.
std::string chartNumberText(bool isPercent, double value, AppLanguage language);

}  // namespace morva::app::model

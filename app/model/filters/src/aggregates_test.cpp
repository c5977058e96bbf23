#include "morva/app/model/filters/aggregates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morva::app::model {
namespace {

using Entries = std::vector<std::optional<PropValue>>;

TEST(Aggregates, DocumentedTable) {
  const Entries mixed = {PropValue::number(2), PropValue::string("3,5"), PropValue::string(" "), PropValue::boolean(true),
                         std::nullopt};
  const std::vector<std::pair<AggKind, AggregateResult>> cases = {
      {AggKind::count, 5.0}, {AggKind::countNonEmpty, 3.0}, {AggKind::countEmpty, 2.0}, {AggKind::sum, 5.5},
      {AggKind::avg, 2.75},  {AggKind::median, 2.75},       {AggKind::min, 2.0},        {AggKind::max, 3.5},
      {AggKind::range, 1.5}, {AggKind::checkedPercent, 20.0}, {AggKind::earliest, std::string("3,5")},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(aggregateValues(mixed, kind), want) << json::name_of(kind);

  for (auto kind : json::all_cases<AggKind>()) {
    bool zero = kind == AggKind::count || kind == AggKind::countNonEmpty || kind == AggKind::countEmpty ||
                kind == AggKind::sum || kind == AggKind::checkedPercent;
    EXPECT_EQ(aggregateValues({}, kind), zero ? AggregateResult{0.0} : AggregateResult{AggregateNone{}});
  }
  const Entries absent(3);
  EXPECT_EQ(aggregateValues(absent, AggKind::countEmpty), AggregateResult{3.0});
  EXPECT_EQ(aggregateValues(absent, AggKind::avg), AggregateResult{AggregateNone{}});
  EXPECT_EQ(aggregateValues({PropValue::number(4), PropValue::number(1), PropValue::number(3), PropValue::number(2)},
                            AggKind::median),
            AggregateResult{2.5});
  const Entries dates = {PropValue::string("2024-03-01"), PropValue::string(" "), PropValue::string("2023-12-31T08:00"),
                         PropValue::number(5)};
  EXPECT_EQ(aggregateValues(dates, AggKind::earliest), AggregateResult{std::string("2023-12-31T08:00")});
  EXPECT_EQ(aggregateValues(dates, AggKind::latest), AggregateResult{std::string("2024-03-01")});
  EXPECT_EQ(aggregateValues({PropValue::string("1e3"), PropValue::string("2")}, AggKind::sum), AggregateResult{1002.0});
  EXPECT_EQ(aggregateValues({PropValue::string("1.234,5")}, AggKind::sum), AggregateResult{0.0});
}

// Only finite decimal forms are numbers: the sum of a column stays finite.
TEST(Aggregates, OnlyFiniteDecimalsCount) {
  const Entries cells = {PropValue::string("nan"), PropValue::string("inf"), PropValue::string("-Infinity"),
                         PropValue::string("0x10"), PropValue::string("1e999"), PropValue::number(std::nan("")),
                         PropValue::number(INFINITY), PropValue::string("2"), PropValue::string("-.5")};
  EXPECT_EQ(aggregateValues(cells, AggKind::sum), AggregateResult{1.5});
  EXPECT_EQ(aggregateValues(cells, AggKind::avg), AggregateResult{0.75});
  EXPECT_EQ(aggregateValues(cells, AggKind::max), AggregateResult{2.0});
  EXPECT_EQ(aggregateValues(cells, AggKind::countNonEmpty), AggregateResult{9.0});
}

}  // namespace
}  // namespace morva::app::model

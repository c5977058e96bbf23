#include "morva/app/model/charts/chart_spec.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

TEST(ChartSpec, EncodesCompactWithSortedKeys) {
  ChartSpec spec;
  spec.sourceDatabaseId = "d1";
  EXPECT_EQ(encodeChartSpecJSON(spec), R"({"chart":{"agg":"count","kind":"bar"},"source":{"id":"d1","kind":"database"}})");
  EXPECT_EQ(encodeChartSpecJSON(ChartSpec{}), R"({"chart":{"agg":"count","kind":"bar"}})");
  // Keys inside embedded records are sorted as well.
  spec.chart.xProp = "x";
  spec.chart.showLegend = false;
  spec.filter = FilterGroup{"g", FilterLogic::or_, {}};
  EXPECT_EQ(encodeChartSpecJSON(spec),
            R"({"chart":{"agg":"count","kind":"bar","showLegend":false,"xProp":"x"},)"
            R"("filter":{"children":[],"id":"g","op":"or"},"source":{"id":"d1","kind":"database"}})");
  // Round trip, and equal charts give identical bytes.
  auto back = decodeChartSpecJSON(encodeChartSpecJSON(spec));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, spec);
  EXPECT_EQ(encodeChartSpecJSON(*back), encodeChartSpecJSON(spec));
  // A height that JSON cannot hold makes the whole text "{}".
  spec.chart.height = std::numeric_limits<double>::infinity();
  EXPECT_EQ(encodeChartSpecJSON(spec), "{}");
}

TEST(ChartSpec, DecodingIsLenientPerPart) {
  struct Case {
    std::optional<std::string_view> text;
    bool decodes;
  } cases[] = {{std::nullopt, false}, {"", false}, {"[1]", false}, {"3", false}, {"{", false}, {"{}", true}};
  for (const auto& c : cases) EXPECT_EQ(decodeChartSpecJSON(c.text).has_value(), c.decodes) << c.text.value_or("-");
  EXPECT_EQ(*decodeChartSpecJSON("{}"), ChartSpec{});

  auto spec = decodeChartSpecJSON(
      R"({"source":{"kind":"view","id":"v"},"filter":{"id":"g","op":"and","children":[]},"chart":{"kind":"line","agg":7}})");
  ASSERT_TRUE(spec);
  EXPECT_FALSE(spec->sourceDatabaseId);
  EXPECT_TRUE(spec->filter);
  EXPECT_EQ(spec->chart.kind, ChartKind::line);
  EXPECT_EQ(spec->chart.agg, AggKind::count);
  spec = decodeChartSpecJSON(R"({"source":{"kind":"database","id":"d"},"filter":{"id":3},"chart":"x"})");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->sourceDatabaseId, "d");
  EXPECT_FALSE(spec->filter);
  EXPECT_EQ(spec->chart, ChartConfig{});
  // The escaped solidus reads like the plain one.
  EXPECT_EQ(decodeChartSpecJSON(R"({"source":{"kind":"database","id":"a\/b"}})")->sourceDatabaseId, "a/b");
}

}  // namespace
}  // namespace morva::app::model

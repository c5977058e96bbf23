#include "morva/app/model/filters/view_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

template <class F>
void expect_round_trip(std::string_view in, std::string_view canonical, F reader) {
  auto v = json::decode(in, reader);
  ASSERT_TRUE(v) << in << ": " << v.error().text();
  auto text = json::encode(*v);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, canonical);
  auto again = json::decode(*text, reader);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *v);
}

TEST(ViewModel, RoundTrips) {
  expect_round_trip(
      R"({"id":"v","databaseId":"__notes__","name":"N","type":"kanban","config":{"sorts":[]},"createdAt":1,"updatedAt":2})",
      R"({"id":"v","source":{"kind":"notes","notebookId":""},"databaseId":"__notes__","name":"N","type":"kanban","config":{"sorts":[]},"createdAt":1.0,"updatedAt":2.0})",
      readViewDef);
  expect_round_trip(
      R"({"id":"v","source":"db1","name":"N","type":"table","config":{"sorts":[{"id":"s","propId":"p","dir":"desc"}],"colWidths":{"p":80},"footerAgg":{"p":"sum"},"footerFormula":{"p":"x"},"calendarMode":"woche","rowLimit":5,"visibleProps":["a"],"groupBy":null},"createdAt":1,"updatedAt":2,"ownerPageId":"pg"})",
      R"({"id":"v","source":{"kind":"database","id":"db1"},"databaseId":"","ownerPageId":"pg","name":"N","type":"table","config":{"sorts":[{"id":"s","propId":"p","dir":"desc"}],"visibleProps":["a"],"colWidths":{"p":80.0},"footerAgg":{"p":"sum"},"footerFormula":{"p":"x"},"calendarMode":"woche","rowLimit":5},"createdAt":1.0,"updatedAt":2.0})",
      readViewDef);
  expect_round_trip(
      R"({"id":"g","op":"or","children":[{"kind":"cond","cond":{"id":"c","propId":"p","op":"gte","value":{"rel":"today","offset":-7}}},{"kind":"cond","cond":{"id":"d","propId":"p","op":"empty"}},{"kind":"whatever","group":{"id":"h","op":"and","children":[{"kind":"cond","cond":{"id":"e","propId":"q","op":"eq","value":3}}]}}]})",
      R"({"id":"g","op":"or","children":[{"kind":"cond","cond":{"id":"c","propId":"p","op":"gte","value":{"rel":"today","offset":-7}}},{"kind":"cond","cond":{"id":"d","propId":"p","op":"empty"}},{"kind":"group","group":{"id":"h","op":"and","children":[{"kind":"cond","cond":{"id":"e","propId":"q","op":"eq","value":3.0}}]}}]})",
      readFilterGroup);
  expect_round_trip(R"({"kind":"nope","agg":5,"limit":"x","height":120.5,"showLegend":true})",
                    R"({"kind":"bar","agg":"count","showLegend":true,"height":120.5})", readChartConfig);
  expect_round_trip(R"({"kind":"tasks","notebookId":"n","listIds":["a"]})",
                    R"({"kind":"tasks","notebookId":"n","listIds":["a"]})", readRecordSource);
}

TEST(ViewModel, StrictReadsFail) {
  const std::vector<std::string_view> configs = {
      R"({})", R"({"sorts":[],"calendarMode":"month"})", R"({"sorts":[],"hideDone":"yes"})",
      R"({"sorts":[{"id":"s","propId":"p","dir":"up"}]})", R"({"sorts":[],"rowLimit":1.5})"};
  for (auto c : configs) EXPECT_FALSE(json::decode(c, readViewConfig)) << c;
  const std::vector<std::string_view> nodes = {
      R"({"kind":"group","cond":{"id":"c","propId":"p","op":"eq"}})",
      R"({"kind":"cond","cond":{"id":"c","propId":"p","op":"eq","value":{"rel":"yesterday","offset":1}}})",
      R"({"kind":"cond","cond":{"id":"c","propId":"p","op":"eq","value":{"rel":"today"}}})",
      R"({"kind":"cond","cond":{"id":"c","propId":"p","op":"like"}})"};
  for (auto n : nodes) EXPECT_FALSE(json::decode(n, readFilterNode)) << n;
  EXPECT_FALSE(json::decode(R"({"kind":"folder","id":"x"})", readRecordSource));
  EXPECT_FALSE(json::decode(R"([1])", readChartConfig));
}

std::string nested_filter(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += R"({"id":"g","op":"and","children":[{"kind":"group","group":)";
  s += R"({"id":"leaf","op":"and","children":[]})";
  for (int i = 0; i < depth; ++i) s += "}]}";
  return s;
}

TEST(ViewModel, FilterDepthIsBounded) {
  EXPECT_TRUE(json::decode(nested_filter(kMaxFilterDepth - 1), readFilterGroup));
  auto deep = json::decode(nested_filter(kMaxFilterDepth + 1), readFilterGroup);
  ASSERT_FALSE(deep);
  EXPECT_FALSE(json::decode(nested_filter(5000), readFilterGroup));

  FilterGroup g{"leaf", FilterLogic::and_, {}};
  for (int i = 0; i < kMaxFilterDepth + 2; ++i) g = FilterGroup{"g", FilterLogic::or_, {FilterNode::group(g)}};
  EXPECT_FALSE(json::encode(g));
}

TEST(ViewModel, LabelsAndAggregates) {
  testing::KeyLocalizer l10n;
  EXPECT_EQ(displayName(FilterOp::gte, l10n), "\u2265");
  EXPECT_EQ(displayName(FilterOp::notContains, l10n), "model.filterOp.notContains");
  EXPECT_EQ(displayName(RecordViewType::kanban, l10n), "model.viewType.kanban");
  EXPECT_EQ(availableAggregates(PropertyType::text).size(), 3u);
  EXPECT_EQ(availableAggregates(PropertyType::rating).size(), 9u);
  EXPECT_EQ(availableAggregates(PropertyType::checkbox).size(), 4u);
  EXPECT_EQ(availableAggregates(PropertyType::updatedAt).size(), 5u);

  ViewConfig a;
  a.filter = FilterGroup{"g", FilterLogic::and_, {FilterNode::cond({"c1", "p", FilterOp::eq, std::nullopt})}};
  ViewConfig b = a;
  b.filter = FilterGroup{"g", FilterLogic::and_, {FilterNode::cond({"c2", "p", FilterOp::eq, std::nullopt})}};
  EXPECT_FALSE(a == b);
  FilterValue rel = RelativeDate{0};
  FilterValue num = PropValue::number(0);
  EXPECT_FALSE(rel == num);
}

}  // namespace
}  // namespace morva::app::model

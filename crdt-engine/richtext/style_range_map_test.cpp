#include "sevo/richtext/style_range_map.h"

#include <gtest/gtest.h>

namespace sevo::richtext {
namespace {

StyleOpRef op(const char* key, Lamport lamport, PeerID peer = 1, SevoValue value = true) {
  return std::make_shared<StyleOp>(StyleOp{lamport, peer, static_cast<Counter>(lamport), key, value, {}});
}

// Runs as (from, to, keys) over [0, upto).
std::vector<std::tuple<uint64_t, uint64_t, std::string>> runs(const StyleRangeMap& m, uint64_t upto) {
  std::vector<std::tuple<uint64_t, uint64_t, std::string>> out;
  for (auto r : m.runs_in_range(0, upto)) {
    std::string keys;
    for (const auto& [k, set] : r.styles->entries()) keys += std::string(k.as_str()) + std::to_string(set.size());
    out.emplace_back(r.from, r.to, keys);
  }
  return out;
}

TEST(StyleRangeMap, UnusedMapIgnoresInsertAndDelete) {
  StyleRangeMap m;
  EXPECT_TRUE(m.insert(3, 5).empty());
  m.remove(0, 10);
  EXPECT_EQ(m.total_len(), StyleRangeMap::kInitialLen);
  EXPECT_FALSE(m.range_has_style_key(0, 10, "bold"));
}

TEST(StyleRangeMap, InsertTakesStylesByPlace) {
  struct Case {
    uint64_t pos;
    bool bold;
    std::vector<std::tuple<uint64_t, uint64_t, std::string>> after;
  };
  const Case cases[] = {
      {4, true, {{0, 2, ""}, {2, 7, "bold1"}, {7, 12, ""}}},
      {6, false, {{0, 2, ""}, {2, 6, "bold1"}, {6, 12, ""}}},
      {2, false, {{0, 2, ""}, {2, 3, ""}, {3, 7, "bold1"}, {7, 12, ""}}},
      {0, false, {{0, 3, ""}, {3, 7, "bold1"}, {7, 12, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    StyleRangeMap m;
    m.add_style(2, 6, op("bold", 1));
    Styles got = m.insert(c.pos, 1);
    EXPECT_EQ(got.find("bold") != nullptr, c.bold);
    EXPECT_EQ(runs(m, 12), c.after);
  }
}

TEST(StyleRangeMap, BoundaryInsertKeepsOnlyStylesContinuingAcross) {
  StyleRangeMap m;
  auto a = op("bold", 1);
  auto b = op("italic", 2);
  m.add_style(0, 4, a);
  m.add_style(2, 4, b);
  Styles got = m.insert(2, 1);
  ASSERT_NE(got.find("bold"), nullptr);
  EXPECT_EQ(got.find("italic"), nullptr);
  EXPECT_EQ(runs(m, 8), (std::vector<std::tuple<uint64_t, uint64_t, std::string>>{
                            {0, 2, "bold1"}, {2, 3, "bold1"}, {3, 5, "bold1italic1"}, {5, 8, ""}}));
  EXPECT_EQ(m.styles_for_insert(4).find("italic")->size(), 1u);
}

TEST(StyleRangeMap, LaterOpWinsAndUnmarkIsAValue) {
  StyleRangeMap m;
  m.add_style(0, 5, op("bold", 2, 1, true));
  m.add_style(0, 5, op("bold", 1, 9, 7));  // earlier Lamport: does not win
  EXPECT_TRUE(m.styles_at(1).has_key_value("bold", true));
  EXPECT_EQ(m.styles_at(1).find("bold")->size(), 2u);
  m.add_style(0, 5, op("bold", 3, 1, nullptr));
  EXPECT_TRUE(m.styles_at(1).has_key_value("bold", nullptr));
}

TEST(StyleRangeMap, DeleteAndReports) {
  StyleRangeMap m;
  m.add_style(2, 6, op("bold", 1));
  m.remove(5, 5);
  m.remove(5, 3);
  EXPECT_EQ(runs(m, 10).size(), 3u);
  m.remove(1, 7);  // cuts both neighbours, removes the bold run
  EXPECT_EQ(runs(m, 4), (std::vector<std::tuple<uint64_t, uint64_t, std::string>>{{0, 1, ""}, {1, 4, ""}}));

  StyleRangeMap r;
  r.add_style(2, 6, op("bold", 1));
  std::vector<StyleRangeMap::ReportEntry> report;
  r.add_style(0, 4, op("italic", 2), &report);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].from, 0u);
  EXPECT_EQ(report[0].to, 2u);
  EXPECT_EQ(report[1].to, 4u);
  EXPECT_EQ(report[1].meta.items.size(), 2u);
}

TEST(StyleRangeMap, RemoveBackwardStopsAtFirstRunWithoutTheOp) {
  StyleRangeMap m;
  auto bold = op("bold", 1);
  m.add_style(0, 2, bold);
  m.add_style(4, 8, bold);
  m.add_style(6, 8, op("italic", 2));
  auto from = m.remove_style_backward(7, *bold);
  ASSERT_TRUE(from.has_value());
  EXPECT_EQ(*from, 4u);
  EXPECT_FALSE(m.range_has_style_key(2, 8, "bold"));
  EXPECT_TRUE(m.range_has_style_key(0, 1, "bold"));  // not reached
  EXPECT_TRUE(m.range_has_style_key(6, 7, "italic"));
}

TEST(StyleOp, OrderIgnoresCounterButEqualityDoesNot) {
  StyleOp a{5, 1, 10, "bold", true, {}};
  StyleOp b{5, 1, 11, "bold", true, {}};
  StyleOp c{5, 2, 0, "bold", true, {}};
  EXPECT_FALSE(style_op_less(a, b));
  EXPECT_FALSE(style_op_less(b, a));
  EXPECT_TRUE(style_op_less(a, c));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.is_unmark_value() == false);
  EXPECT_TRUE((StyleOp{1, 1, 1, "b", nullptr, {}}).is_unmark_value());
  EXPECT_TRUE((StyleOp{1, 1, 1, "b", false, {}}).is_unmark_value());
}

}  // namespace
}  // namespace sevo::richtext

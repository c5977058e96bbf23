#include "morva/app/model/filters/filter_eval.h"

#include <gtest/gtest.h>

#include <map>

namespace morva::app::model {
namespace {

using Opt = std::optional<PropValue>;
Opt s(std::string v) { return PropValue::string(std::move(v)); }
Opt n(double v) { return PropValue::number(v); }
Opt l(PropValue::List v) { return PropValue::list(std::move(v)); }
std::optional<FilterValue> fv(Opt v) {
  if (!v) return std::nullopt;
  return FilterValue{*v};
}

struct Case {
  FilterOp op;
  Opt cell;
  std::optional<FilterValue> value;
  std::optional<PropertyType> type;
  bool holds;
};

TEST(FilterEval, ConditionTable) {
  const auto date = std::optional(PropertyType::date);
  const std::vector<Case> cases = {
      {FilterOp::eq, s("2025-03-04T09:30"), fv(s("2025-03-04")), date, true},
      {FilterOp::eq, s("2025-03-04T09:30"), fv(s("2025-03-04")), std::nullopt, false},
      {FilterOp::eq, l({"x", "y"}), fv(l({"y", "x"})), std::nullopt, true},
      {FilterOp::eq, l({"x", "y"}), fv(l({"x"})), std::nullopt, false},
      {FilterOp::eq, l({"x", "y"}), fv(s("x")), std::nullopt, false},
      {FilterOp::eq, l({}), fv(s("x")), std::nullopt, true},
      {FilterOp::eq, l({"a", "a"}), fv(l({"a", "b"})), std::nullopt, false},
      {FilterOp::eq, s("abc"), fv(l({})), std::nullopt, true},
      {FilterOp::eq, s("abc"), fv(l({"abc"})), std::nullopt, false},
      {FilterOp::eq, std::nullopt, std::nullopt, std::nullopt, true},
      {FilterOp::neq, std::nullopt, std::nullopt, std::nullopt, false},
      {FilterOp::eq, n(3), fv(s("3")), std::nullopt, false},
      {FilterOp::contains, s("Hello World"), fv(s("world")), std::nullopt, true},
      {FilterOp::contains, s("Item 3"), fv(n(3)), std::nullopt, true},
      {FilterOp::contains, l({"a", "b"}), fv(s("b")), std::nullopt, true},
      {FilterOp::contains, n(12), fv(s("1")), std::nullopt, false},
      {FilterOp::notContains, s("x"), std::nullopt, std::nullopt, false},
      {FilterOp::empty, s(""), std::nullopt, std::nullopt, true},
      {FilterOp::empty, s("  "), std::nullopt, std::nullopt, false},
      {FilterOp::empty, l({}), std::nullopt, std::nullopt, true},
      {FilterOp::empty, n(0), std::nullopt, std::nullopt, false},
      {FilterOp::notEmpty, PropValue::boolean(false), std::nullopt, std::nullopt, true},
      {FilterOp::gt, s("10"), fv(s("9")), std::nullopt, false},
      {FilterOp::gt, n(10), fv(s("9")), std::nullopt, true},
      {FilterOp::gt, PropValue::boolean(true), fv(n(0)), std::nullopt, false},
      {FilterOp::lte, s("2025-01-31"), FilterValue{RelativeDate{0}}, date, true},
      {FilterOp::eq, s("2025-02-28"), FilterValue{RelativeDate{-29}}, date, false},
      {FilterOp::gte, n(std::nan("")), fv(n(1)), std::nullopt, false},
      {FilterOp::gt, s("nan"), fv(n(1)), std::nullopt, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(conditionHolds(c.op, c.cell, c.value, c.type, "2025-02-01"), c.holds) << "case " << i;
  }
  EXPECT_TRUE(conditionHolds(FilterOp::eq, s("2025-02-28"), FilterValue{RelativeDate{-1}}, std::nullopt, "2025-03-01"));
  EXPECT_TRUE(conditionHolds(FilterOp::eq, s("2024-02-29"), FilterValue{RelativeDate{-1}}, std::nullopt, "2024-03-01"));
}

TEST(FilterEval, TreesShortCircuitAndBoundDepth) {
  std::map<std::string, Opt> row{{"a", s("x")}, {"b", n(5)}};
  int reads = 0;
  FilterSubject subject{[&](std::string_view k) -> Opt {
                          ++reads;
                          auto it = row.find(std::string(k));
                          return it == row.end() ? std::nullopt : it->second;
                        },
                        nullptr, nullptr};
  auto cond = [](std::string k, FilterOp op, Opt v) { return FilterNode::cond({"c", std::move(k), op, fv(v)}); };
  FilterGroup g{"g", FilterLogic::or_, {cond("a", FilterOp::eq, s("x")), cond("b", FilterOp::gt, n(9))}};
  EXPECT_TRUE(filterHolds(g, subject, "2025-01-01"));
  EXPECT_EQ(reads, 1);
  g.op = FilterLogic::and_;
  EXPECT_FALSE(filterHolds(g, subject, "2025-01-01"));
  EXPECT_TRUE(filterHolds(FilterGroup{"e", FilterLogic::or_, {}}, subject, "2025-01-01"));

  FilterGroup deep{"leaf", FilterLogic::and_, {cond("a", FilterOp::eq, s("x"))}};
  for (int i = 0; i < kMaxFilterDepth + 3; ++i) deep = FilterGroup{"g", FilterLogic::and_, {FilterNode::group(deep)}};
  EXPECT_FALSE(filterHolds(deep, subject, "2025-01-01"));
}

}  // namespace
}  // namespace morva::app::model

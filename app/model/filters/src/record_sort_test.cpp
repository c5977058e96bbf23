#include "morva/app/model/filters/record_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace morva::app::model {
namespace {

using Opt = std::optional<PropValue>;

// Checks the axioms of a strict weak order over every triple of values.
void expect_strict_weak_order(const std::vector<Opt>& values, SortDirection dir,
                              const std::map<std::string, int64_t>* ranks) {
  auto less = [&](const Opt& a, const Opt& b) { return compareSortValues(a, b, dir, ranks) < 0; };
  auto equiv = [&](const Opt& a, const Opt& b) { return !less(a, b) && !less(b, a); };
  for (const auto& a : values) {
    ASSERT_FALSE(less(a, a));
    for (const auto& b : values) {
      ASSERT_EQ(compareSortValues(a, b, dir, ranks), -compareSortValues(b, a, dir, ranks));
      for (const auto& c : values) {
        if (less(a, b) && less(b, c)) {
          ASSERT_TRUE(less(a, c));
        }
        if (equiv(a, b) && equiv(b, c)) {
          ASSERT_TRUE(equiv(a, c));
        }
      }
    }
  }
}

std::vector<Opt> random_values(std::mt19937& rng, size_t n) {
  const std::vector<std::string> texts = {"", "9", "10", "a", "B", "s1", "s2", "zz", "Ä"};
  auto pick = [&](size_t m) { return std::uniform_int_distribution<size_t>(0, m - 1)(rng); };
  std::vector<Opt> out;
  for (size_t i = 0; i < n; ++i) {
    switch (pick(6)) {
      case 0: out.push_back(std::nullopt); break;
      case 1: out.push_back(PropValue::number(pick(4) == 0 ? std::nan("") : static_cast<double>(pick(12)) - 3)); break;
      case 2: out.push_back(PropValue::boolean(pick(2))); break;
      case 3: out.push_back(PropValue::list({texts[pick(texts.size())]})); break;
      default: out.push_back(PropValue::string(texts[pick(texts.size())]));
    }
  }
  return out;
}

TEST(RecordSort, ComparisonIsAStrictWeakOrder) {
  std::mt19937 rng(99);
  const std::map<std::string, int64_t> ranks{{"s1", 1}, {"s2", 0}};
  for (int round = 0; round < 20; ++round) {
    auto values = random_values(rng, 40);
    for (auto dir : {SortDirection::asc, SortDirection::desc}) {
      expect_strict_weak_order(values, dir, nullptr);
      expect_strict_weak_order(values, dir, &ranks);
    }
  }
}

TEST(RecordSort, DocumentedOrders) {
  auto n = [](double v) { return Opt(PropValue::number(v)); };
  EXPECT_LT(compareSortValues(n(9), n(5), SortDirection::desc, nullptr), 0);
  EXPECT_LT(compareSortValues(n(5), std::nullopt, SortDirection::desc, nullptr), 0);
  EXPECT_LT(compareSortValues(n(5), std::nullopt, SortDirection::asc, nullptr), 0);
  EXPECT_LT(compareSortValues(n(5), n(std::nan("")), SortDirection::asc, nullptr), 0);
  EXPECT_EQ(compareSortValues(n(std::nan("")), n(std::nan("")), SortDirection::asc, nullptr), 0);
  const std::map<std::string, int64_t> ranks{{"open", 0}, {"doing", 1}, {"done", 2}};
  auto s = [](std::string v) { return Opt(PropValue::string(std::move(v))); };
  EXPECT_GT(compareSortValues(s("done"), s("doing"), SortDirection::asc, &ranks), 0);
  EXPECT_LT(compareSortValues(s("done"), s("gone"), SortDirection::asc, &ranks), 0);
  EXPECT_EQ(compareSortValues(s("gone"), s("lost"), SortDirection::asc, &ranks), 0);
  EXPECT_LT(compareSortValues(Opt(PropValue::boolean(false)), Opt(PropValue::boolean(true)), SortDirection::asc, nullptr), 0);
}

TEST(RecordSort, RowsSortStablyWithTieBreaks) {
  std::vector<PreviewPage> pages(4);
  pages[0].id = "p0", pages[0].sortKey = "a1", pages[0].title = "Same";
  pages[1].id = "p1", pages[1].sortKey = "a0", pages[1].title = "Same";
  pages[2].id = "p2", pages[2].sortKey = "a2", pages[2].title = "Äpfel";
  pages[3].id = "p3", pages[3].sortKey = "a3", pages[3].title = "Birnen";
  auto keyed = [&](std::vector<Opt> keys) {
    std::vector<KeyedRow> rows;
    for (size_t i = 0; i < pages.size(); ++i) rows.push_back({&pages[i], {keys[i]}});
    return rows;
  };
  auto ids = [](const std::vector<KeyedRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.row->id);
    return out;
  };
  auto rows = keyed({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  sortKeyedRows(rows, {}, {}, "de_DE");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"p1", "p0", "p2", "p3"}));
  rows = keyed({PropValue::number(1), PropValue::number(1), PropValue::number(1), PropValue::number(1)});
  sortKeyedRows(rows, {{"s", "n", SortDirection::asc}}, {}, "de_DE");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"p2", "p3", "p1", "p0"}));

  // Many equal keys with NaN and mixed kinds: a total order, so the sort
  // is well defined and keeps equal rows in input order.
  std::mt19937 rng(5);
  std::vector<PreviewPage> many(300);
  std::vector<KeyedRow> mixed;
  auto values = random_values(rng, many.size());
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].id = std::to_string(i);
    mixed.push_back({&many[i], {values[i]}});
  }
  sortKeyedRows(mixed, {{"s", "k", SortDirection::desc}}, {}, "en_US");
  for (size_t i = 1; i < mixed.size(); ++i) {
    int c = compareSortValues(mixed[i - 1].keys[0], mixed[i].keys[0], SortDirection::desc, nullptr);
    ASSERT_LE(c, 0);
    if (c == 0) {
      ASSERT_LT(std::stoi(mixed[i - 1].row->id), std::stoi(mixed[i].row->id));
    }
  }
}

}  // namespace
}  // namespace morva::app::model

// Pages through random tables with NULLs and ties under every sort kind and
// both directions, and checks each walk against a model order: no row is
// repeated or skipped, and counts ignore the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <variant>

#include "morva/row_store/window/page.h"
#include "window_fixture.h"

namespace morva::row_store::window {
namespace {

using testing::WindowFixture;
using Value = std::optional<std::variant<double, std::string>>;  // nullopt is NULL

struct ModelRow {
  std::string id;
  std::map<std::string, Value> values;  // by property id
};

std::string literal(const Value& v) {
  if (!v) return "NULL";
  if (auto* d = std::get_if<double>(&*v)) {
    return *d == static_cast<int64_t>(*d) ? std::to_string(static_cast<int64_t>(*d)) : std::to_string(*d);
  }
  return "'" + std::get<std::string>(*v) + "'";
}

// <0, 0, >0 of two cells under one sort: NULLs after values either way.
int compare(const Value& a, const Value& b, RowSortDirection dir) {
  if (!a || !b) return !a && !b ? 0 : (!a ? 1 : -1);
  int c = *a < *b ? -1 : (*b < *a ? 1 : 0);
  return dir == RowSortDirection::Ascending ? c : -c;
}

TEST_F(WindowFixture, RandomWalksMatchTheModelOrder) {
  std::mt19937 rng(20261218);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string> sortable = {"_title", "_sort_key", "_created_at", "p_name", "p_points", "p_done"};
  for (int table = 0; table < 6; ++table) {
    ASSERT_TRUE(db().exec("DELETE FROM \"" + this->table + "\""));
    std::vector<ModelRow> rows;
    const int n = 5 + pick(30);
    for (int i = 0; i < n; ++i) {
      ModelRow r;
      r.id = "r" + std::to_string(1000 + pick(9000)) + "_" + std::to_string(i);
      r.values["_title"] = std::string(1, static_cast<char>('a' + pick(3)));
      r.values["_sort_key"] = "k" + std::to_string(pick(4));
      r.values["_created_at"] = static_cast<double>(pick(4));
      r.values["p_name"] = pick(3) == 0 ? Value() : Value(std::string(1, static_cast<char>('m' + pick(3))));
      r.values["p_points"] = pick(3) == 0 ? Value() : Value(pick(2) ? pick(3) + 0.5 : static_cast<double>(pick(3)));
      r.values["p_done"] = pick(3) == 0 ? Value() : Value(static_cast<double>(pick(2)));
      insert(r.id, std::get<std::string>(*r.values["_title"]), std::get<std::string>(*r.values["_sort_key"]),
             static_cast<int64_t>(std::get<double>(*r.values["_created_at"])), literal(r.values["p_name"]),
             literal(r.values["p_points"]), literal(r.values["p_done"]));
      rows.push_back(std::move(r));
    }
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<RowSort> sorts;
      std::vector<std::string> pool = sortable;
      std::shuffle(pool.begin(), pool.end(), rng);
      const int count = pick(3);  // 0: the default order
      for (int s = 0; s < count; ++s) {
        sorts.push_back({pool[static_cast<size_t>(s)],
                         pick(2) ? RowSortDirection::Ascending : RowSortDirection::Descending});
      }
      const std::vector<RowSort> effective =
          sorts.empty() ? std::vector<RowSort>{{"_sort_key", RowSortDirection::Ascending}} : sorts;
      const bool filtered = pick(2);
      std::vector<ModelRow> expected;
      for (const auto& r : rows) {
        const Value& p = r.values.at("p_points");
        if (!filtered || (p && std::get<double>(*p) > 0.7)) expected.push_back(r);
      }
      std::stable_sort(expected.begin(), expected.end(), [&](const ModelRow& a, const ModelRow& b) {
        for (const auto& s : effective) {
          int c = compare(a.values.at(s.property_id), b.values.at(s.property_id), s.direction);
          if (c) return c < 0;
        }
        return a.id < b.id;
      });
      std::vector<std::string> want;
      for (const auto& r : expected) want.push_back(r.id);

      RowPageRequest req;
      req.database_id = "db1";
      req.sorts = sorts;
      req.limit = 1 + static_cast<uint32_t>(pick(6));
      req.include_total_count = true;
      if (filtered) {
        RowFilterNode f;
        f.condition = RowFilter{"p_points", RowFilterOperator::Gt, RowValue{RowValueKind::kReal, "0.7"}};
        req.filter = f;
      }
      const std::string label = "table " + std::to_string(table) + " trial " + std::to_string(trial);

      std::vector<std::string> forward;
      for (int guard = 0; guard < 200; ++guard) {
        auto page = page_window(db(), req);
        ASSERT_TRUE(page) << label << ": " << page.error().text();
        ASSERT_EQ(page->total_count, want.size()) << label;
        for (const auto& r : page->rows) forward.push_back(r.rowId);
        if (!page->next_cursor) break;
        req.cursor = page->next_cursor;
      }
      EXPECT_EQ(forward, want) << label << " forward";

      std::vector<std::string> backward;
      req.cursor.reset();
      req.direction = RowPageDirection::Backward;
      for (int guard = 0; guard < 200; ++guard) {
        auto page = page_window(db(), req);
        ASSERT_TRUE(page) << label << ": " << page.error().text();
        std::vector<std::string> ids;
        for (const auto& r : page->rows) ids.push_back(r.rowId);
        backward.insert(backward.begin(), ids.begin(), ids.end());
        if (!page->previous_cursor) break;
        req.cursor = page->previous_cursor;
      }
      EXPECT_EQ(backward, want) << label << " backward";
    }
  }
}

}  // namespace
}  // namespace morva::row_store::window

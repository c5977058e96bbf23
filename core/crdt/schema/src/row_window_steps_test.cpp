// Row window resolution steps, SQL fragments and lookup id checks.
#include "morva/crdt/row_window_steps.h"

#include <gtest/gtest.h>

namespace morva::row_store {
namespace {

using Kind = RowStoreError::Kind;

TEST(RowWindowSteps, ResolvesSelectionsAndSorts) {
  std::map<std::string, WindowProperty, std::less<>> props{{"a", {"col_a", 1}}, {"b", {"col \"b\"", 2}}};
  EXPECT_EQ(*window::resolve_selected_entries({"a", "b"}, props),
            (std::vector<ResolvedSelectedProperty>{{"a", "col_a", 1}, {"b", "col \"b\"", 2}}));
  auto twice = window::resolve_selected_entries({"a", "b", "a", "zz"}, props);
  EXPECT_EQ(twice.error(), RowStoreError(Kind::InvalidSchema, "row window selected property appears more than once"));
  EXPECT_EQ(twice.error().text(), "invalid row-store schema: row window selected property appears more than once");
  EXPECT_EQ(window::resolve_selected_entries({"zz"}, props).error().detail(), "row window references unknown property");

  window::SortColumnResolver resolver = [&](std::string_view id) -> Result<std::pair<std::string, uint8_t>> {
    if (id == "_title" || id == "_sort_key") return std::pair<std::string, uint8_t>(std::string(id), 0);
    if (id == "_created_at" || id == "_updated_at") return std::pair<std::string, uint8_t>(std::string(id), 7);
    auto it = props.find(id);
    if (it == props.end()) return support::fail(RowStoreError(Kind::InvalidSchema, "row window references unknown property"));
    return std::pair<std::string, uint8_t>(it->second.sql_column, it->second.logical_type);
  };
  auto sorts = window::resolve_sort_entries({{"_title", 0}, {"b", 1}}, resolver);
  ASSERT_TRUE(sorts);
  EXPECT_EQ(window::sort_alias_terms(*sorts),
            (std::vector<std::string>{R"("_title" AS "__morva_sort_0")", R"("col ""b""" AS "__morva_sort_1")"}));
  EXPECT_EQ(window::resolve_sort_entries({{"a", 0}, {"a", 1}, {"zz", 0}}, resolver).error().detail(),
            "row window sort property appears more than once");
  EXPECT_EQ(window::resolve_sort_entries({{"zz", 0}}, resolver).error().detail(), "row window references unknown property");
}

TEST(RowWindowSteps, RecordSortValuesAndAssignments) {
  RowPageRecord r{"r1", "Title", "k", -5, 9, {{"p", {RowValueKind::kReal, "1.5"}}}};
  std::vector<ResolvedSort> sorts{{"_created_at", "_created_at", 7, 0}, {"_updated_at", "_updated_at", 7, 0},
                                  {"_sort_key", "_sort_key", 0, 0},     {"_title", "_title", 0, 0},
                                  {"p", "col_p", 2, 0}};
  auto values = window::record_sort_values(r, sorts);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<RowValue>{{RowValueKind::kInteger, "-5"},
                                            {RowValueKind::kInteger, "9"},
                                            {RowValueKind::kText, "k"},
                                            {RowValueKind::kText, "Title"},
                                            {RowValueKind::kReal, "1.5"}}));
  sorts.push_back({"missing", "c", 0, 0});
  EXPECT_EQ(window::record_sort_values(r, sorts), std::nullopt);
  EXPECT_EQ(migration::upsert_assignments({"title", "we\"ird"}),
            (std::vector<std::string>{R"("title"=excluded."title")", R"("we""ird"=excluded."we""ird")"}));
}

TEST(RowWindowSteps, LookupIds) {
  using Json = support::json::Document;
  EXPECT_EQ(*note_catalog::lookup_ids(Json::array({"a:b-c_1", std::string(512, 'x')})),
            (std::vector<std::string>{"a:b-c_1", std::string(512, 'x')}));
  for (const Json& bad : {Json("a.b"), Json("a b"), Json("\xC3\xA9"), Json(""), Json(std::string(513, 'x')), Json(5)}) {
    EXPECT_EQ(note_catalog::lookup_ids(Json::array({"ok", bad})).error(), "invalid note catalog lookup id") << bad.dump();
  }
}

}  // namespace
}  // namespace morva::row_store

#include "morva/row_store/window.h"

#include <gtest/gtest.h>

#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::RowStoreFixture;

TEST(WindowSelect, SystemColumnsThenProjectedThenAliasedSorts) {
  EXPECT_EQ(window::select_list({}, {}), "\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\"");
  std::vector<WindowColumn> cols = {{"a", "c_a__0123456789abcdef", LogicalType::Text}};
  std::vector<WindowColumn> sorts = {{"b", "c_b__0123456789abcdef", LogicalType::Number},
                                     {"a", "c_a__0123456789abcdef", LogicalType::Text}};
  EXPECT_EQ(window::select_list(cols, sorts),
            "\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\",\"c_a__0123456789abcdef\","
            "\"c_b__0123456789abcdef\" AS \"__morva_sort_0\",\"c_a__0123456789abcdef\" AS \"__morva_sort_1\"");
  EXPECT_EQ(window::plain_real_text(3.0), "3");
  EXPECT_EQ(window::plain_real_text(0.1), "0.1");
  EXPECT_EQ(window::plain_real_text(1e21), "1000000000000000000000");
}

TEST_F(RowStoreFixture, RecordsReadCellsByTheirStoredType) {
  const std::vector<WindowColumn> cols = {{"done", "c_done", LogicalType::Checkbox},
                                          {"n", "c_n", LogicalType::Number},
                                          {"i", "c_i", LogicalType::Text},
                                          {"t", "c_t", LogicalType::MultiSelect},
                                          {"z", "c_z", LogicalType::Text}};
  struct Case {
    std::string values;  // the five projected values in SQL
    std::vector<RowValue> cells;
  };
  const Case cases[] = {
      {"5, 3.0, 5, '[\"a\"]', NULL",
       {{RowValueKind::kBoolean, "1"}, {RowValueKind::kReal, "3"}, {RowValueKind::kInteger, "5"},
        {RowValueKind::kText, "[\"a\"]"}, {RowValueKind::kNull, std::nullopt}}},
      {"0, 1e21, -7, '', 0.5",
       {{RowValueKind::kBoolean, "0"}, {RowValueKind::kReal, "1000000000000000000000"},
        {RowValueKind::kInteger, "-7"}, {RowValueKind::kText, ""}, {RowValueKind::kReal, "0.5"}}},
  };
  for (const auto& c : cases) {
    auto st = db().prepare("SELECT 'r1','T','a0',1,2," + c.values);
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->step());
    auto rec = window::read_record(*st, cols);
    ASSERT_TRUE(rec) << rec.error().text();
    EXPECT_EQ(rec->rowId, "r1");
    EXPECT_EQ(rec->updatedAt, 2);
    ASSERT_EQ(rec->cells.size(), cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      EXPECT_EQ(rec->cells[i].propertyId, cols[i].property_id);
      EXPECT_EQ(rec->cells[i].value, c.cells[i]) << c.values << " #" << i;
    }
  }
  auto blob = db().prepare("SELECT 'r1','T','a0',1,2,1,1,1,1,x'00'");
  ASSERT_TRUE(*blob->step());
  EXPECT_EQ(window::read_record(*blob, cols).error().text(),
            "invalid row-store schema: row projection contains an unsupported blob");
}

TEST_F(RowStoreFixture, SavedQueriesReadBackAsStored) {
  ASSERT_TRUE(db().exec("INSERT INTO _morva_local_queries VALUES('q1',NULL,'All','SELECT 1',5,6);"
                        "INSERT INTO _morva_local_queries VALUES('q2','db1','Bad','SELECT 2',5,-1)"));
  auto q1 = read_saved_query(db(), "q1");
  ASSERT_TRUE(q1);
  EXPECT_FALSE(q1->database_id) << "no database, not an empty text";
  EXPECT_EQ(q1->updated_at, 6u);
  EXPECT_EQ(read_saved_query(db(), "q2").error().text(),
            "invalid row-store schema: updated_at contains a negative timestamp");
  EXPECT_EQ(read_saved_query(db(), "gone").error().text(), "invalid row-store schema: saved query gone does not exist");
}

}  // namespace
}  // namespace morva::row_store

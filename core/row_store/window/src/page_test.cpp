#include "morva/row_store/window/page.h"

#include <gtest/gtest.h>

#include <functional>

#include "morva/row_store/schema.h"
#include "support/encoding.h"
#include "window_fixture.h"

namespace morva::row_store::window {
namespace {

using testing::WindowFixture;

RowFilterNode cond(std::string property, RowFilterOperator op, std::optional<RowValue> value = std::nullopt) {
  RowFilterNode n;
  n.condition = RowFilter{std::move(property), op, std::move(value)};
  return n;
}
RowFilterNode group(RowFilterBoolean b, std::vector<RowFilterNode> children) {
  RowFilterNode n;
  n.combinator = b;
  n.children = std::move(children);
  return n;
}
RowValue text(std::string t) { return {RowValueKind::kText, std::move(t)}; }
RowValue integer(int64_t i) { return {RowValueKind::kInteger, std::to_string(i)}; }
const RowValue kNull{RowValueKind::kNull, std::nullopt};

WindowSchema small_schema() {
  WindowSchema s;
  s.database_id = "db";
  s.sql_name = "db_t__0123456789abcdef";
  s.columns["n"] = {"n", "c_n", LogicalType::Number};
  s.columns["t"] = {"t", "c_t", LogicalType::Text};
  s.columns["d"] = {"d", "c_d", LogicalType::Date};
  s.columns["b"] = {"b", "c_b", LogicalType::Checkbox};
  s.columns["q"] = {"q", "c_q\"x", LogicalType::Text};
  return s;
}

TEST(RowFilterCompile, WritesExactPredicatesAndBindsEveryValue) {
  struct Case {
    RowFilterNode node;
    std::string text;
    size_t params;
  };
  const Case cases[] = {
      {cond("_title", RowFilterOperator::Eq, kNull), "\"_title\" IS NULL", 0},
      {cond("_title", RowFilterOperator::Neq, text("a")), "\"_title\" IS NOT NULL AND \"_title\" != ?", 1},
      {cond("_title", RowFilterOperator::Neq, kNull), "\"_title\" IS NOT NULL", 0},
      {cond("t", RowFilterOperator::Contains, text("50%_")), "\"c_t\" IS NOT NULL AND instr(\"c_t\",?) > 0", 1},
      {cond("t", RowFilterOperator::NotContains, text("x")), "\"c_t\" IS NULL OR instr(\"c_t\",?) = 0", 1},
      {cond("n", RowFilterOperator::Empty), "\"c_n\" IS NULL", 0},
      {cond("b", RowFilterOperator::NotEmpty), "\"c_b\" IS NOT NULL", 0},
      {cond("t", RowFilterOperator::Empty), "\"c_t\" IS NULL OR \"c_t\" = ''", 0},
      {cond("t", RowFilterOperator::NotEmpty), "\"c_t\" IS NOT NULL AND \"c_t\" != ''", 0},
      {cond("_created_at", RowFilterOperator::Gt, integer(5)),
       "CASE WHEN \"_created_at\" IS NULL THEN 1 ELSE 0 END = 0 AND \"_created_at\" > ?", 1},
      {cond("d", RowFilterOperator::Lte, text("2024-01-01")),
       "CASE WHEN \"c_d\" IS NULL THEN 1 ELSE 0 END = 0 AND \"c_d\" <= ?", 1},
      {cond("q", RowFilterOperator::Eq, text("v")), "\"c_q\"\"x\" = ?", 1},
      {group(RowFilterBoolean::And, {cond("n", RowFilterOperator::Empty), cond("t", RowFilterOperator::Eq, text("a"))}),
       "(\"c_n\" IS NULL) AND (\"c_t\" = ?)", 1},
      {group(RowFilterBoolean::Or, {cond("n", RowFilterOperator::Gte, integer(1))}),
       "(CASE WHEN \"c_n\" IS NULL THEN 1 ELSE 0 END = 0 AND \"c_n\" >= ?)", 1},
  };
  for (const auto& c : cases) {
    auto p = compile_filter(c.node, small_schema());
    ASSERT_TRUE(p) << c.text << ": " << p.error().text();
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->params.size(), c.params) << c.text;
  }
}

TEST(RowFilterCompile, RefusesWithTheFirstFailureDepthFirst) {
  struct Case {
    RowFilterNode node;
    std::string error;
  };
  const Case cases[] = {
      {group(RowFilterBoolean::And, {}), "row filter group cannot be empty"},
      {group(RowFilterBoolean::Or, {cond("t", RowFilterOperator::Empty), group(RowFilterBoolean::And, {})}),
       "row filter group cannot be empty"},
      {cond("zz", RowFilterOperator::Eq, text("a")), "row window references unknown property"},
      {cond("t", RowFilterOperator::Empty, text("a")), "empty row filter operator must not have a value"},
      {cond("t", RowFilterOperator::Eq), "row filter operator requires a value"},
      {cond("_created_at", RowFilterOperator::Contains, text("1")), "contains filter requires a textual property"},
      {cond("b", RowFilterOperator::NotContains, text("1")), "contains filter requires a textual property"},
      {cond("t", RowFilterOperator::Contains, integer(1)), "text filter must use a text value"},
      {cond("t", RowFilterOperator::Gt, text("a")), "comparison filter requires a numeric/date property"},
      {cond("n", RowFilterOperator::Gt, kNull), "comparison filter cannot use null"},
      {cond("n", RowFilterOperator::Eq, text("abc")), "numeric filter has a non-numeric value"},
      {cond("b", RowFilterOperator::Eq, integer(2)), "checkbox filter must be 0 or 1"},
      {cond("t", RowFilterOperator::Eq, RowValue{RowValueKind::kNull, "x"}), "null filter value has content"},
  };
  for (const auto& c : cases) {
    auto p = compile_filter(c.node, small_schema());
    ASSERT_FALSE(p) << c.error;
    EXPECT_EQ(p.error().text(), "invalid row-store schema: " + c.error);
  }
}

TEST(RowWindowOrder, NullRanksDropOnlyWhereTheFilterGuaranteesValues) {
  const std::vector<ResolvedSort> one = {{"_sort_key", "_sort_key", RowSortDirection::Ascending, LogicalType::Text}};
  EXPECT_EQ(order_by(one, RowPageDirection::Forward, {}),
            "CASE WHEN \"_sort_key\" IS NULL THEN 1 ELSE 0 END ASC,\"_sort_key\" ASC,\"_id\" ASC");
  EXPECT_EQ(order_by(one, RowPageDirection::Backward, {}),
            "CASE WHEN \"_sort_key\" IS NULL THEN 1 ELSE 0 END DESC,\"_sort_key\" DESC,\"_id\" DESC");
  const std::vector<ResolvedSort> desc = {{"n", "c_n", RowSortDirection::Descending, LogicalType::Number}};
  auto gt = cond("n", RowFilterOperator::Gt, integer(1));
  EXPECT_EQ(order_by(desc, RowPageDirection::Forward, guaranteed_non_null_properties(gt)), "\"c_n\" DESC,\"_id\" ASC");
  auto eq = cond("n", RowFilterOperator::Eq, integer(1));
  EXPECT_EQ(order_by(desc, RowPageDirection::Forward, guaranteed_non_null_properties(eq)),
            "CASE WHEN \"c_n\" IS NULL THEN 1 ELSE 0 END ASC,\"c_n\" DESC,\"_id\" ASC");

  auto both = group(RowFilterBoolean::And, {cond("n", RowFilterOperator::Gt, integer(1)),
                                            cond("d", RowFilterOperator::Lt, text("x"))});
  EXPECT_EQ(guaranteed_non_null_properties(both), (std::set<std::string>{"d", "n"}));
  auto either = group(RowFilterBoolean::Or, {cond("n", RowFilterOperator::Gt, integer(1)),
                                             cond("d", RowFilterOperator::Lt, text("x"))});
  EXPECT_TRUE(guaranteed_non_null_properties(either).empty());
  EXPECT_TRUE(guaranteed_non_null_properties(group(RowFilterBoolean::And, {})).empty());
}

TEST(RowWindowKeyset, PredicateAndParametersFollowTheCursor) {
  const std::vector<ResolvedSort> sorts = {{"n", "c_n", RowSortDirection::Ascending, LogicalType::Number}};
  auto p = keyset_predicate(sorts, Cursor{1, "r1", {integer(7)}}, RowPageDirection::Forward);
  ASSERT_TRUE(p);
  const std::string nr = "CASE WHEN \"c_n\" IS NULL THEN 1 ELSE 0 END";
  EXPECT_EQ(p->text, "(" + nr + " > ? OR (" + nr + " = ? AND (\"c_n\" > ? OR (\"c_n\" = ? AND (\"_id\" > ?)))))");
  EXPECT_EQ(p->params, (std::vector<SqlValue>{int64_t{0}, int64_t{0}, int64_t{7}, int64_t{7}, std::string("r1")}));
  auto n = keyset_predicate(sorts, Cursor{1, "r1", {kNull}}, RowPageDirection::Backward);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text, "(" + nr + " < ? OR (" + nr + " = ? AND (\"_id\" < ?)))");
  EXPECT_EQ(keyset_predicate(sorts, Cursor{1, "r1", {text("abc")}}, RowPageDirection::Forward).error().text(),
            "invalid row-store schema: numeric filter has a non-numeric value");
}

TEST(RowWindowCursor, OutsideTextIsCheckedBeforeUse) {
  auto encode = [](std::string_view json) {
    return support::base64_encode(support::as_bytes(json), support::Base64Alphabet::kUrlNoPad);
  };
  const std::string good = encode(R"({"row_id":"r1","x":1,"sort_values":[{"kind":"text"}],"schema_revision":3})");
  auto c = decode_cursor(good);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->sort_values, (std::vector<RowValue>{{RowValueKind::kText, std::nullopt}}));
  struct Case {
    std::string text;
    uint64_t revision;
    std::string error;
  };
  const Case cases[] = {
      {encode("{}") + "=", 3, "row window cursor is not base64url"},
      {"a+b/", 3, "row window cursor is not base64url"},
      {"", 3, "row window cursor is invalid"},
      {encode("[1,2"), 3, "row window cursor is invalid"},
      {std::string(kMaxCursorBytes + 4, 'A'), 3, "row window cursor is invalid"},
      {good, 4, "row window cursor schema revision is stale"},
      {encode(R"({"schema_revision":3,"sort_values":[],"row_id":"r1"})"), 3, "row window cursor shape is invalid"},
      {encode(R"({"schema_revision":3,"sort_values":[{"kind":"null"}],"row_id":""})"), 3,
       "row window cursor shape is invalid"},
  };
  for (const auto& k : cases) {
    auto d = decode_cursor(k.text);
    auto v = d ? validate_cursor(std::move(*d), k.revision, 1) : Result<Cursor>(support::fail(d.error()));
    ASSERT_FALSE(v) << k.error;
    EXPECT_EQ(v.error().text(), "invalid row-store schema: " + k.error);
  }
}

TEST_F(WindowFixture, RequestsFailBeforeReadingWithTheirOwnTexts) {
  ASSERT_TRUE(db().exec("UPDATE _morva_columns SET deleted_at=5 WHERE property_id='p_done'"));
  using Mutate = std::function<void(RowPageRequest&)>;
  struct Case {
    Mutate mutate;
    std::string error;
  };
  const std::string schema = "invalid row-store schema: ";
  const Case cases[] = {
      {[](auto& r) { r.database_id = " \t"; }, schema + "row window database id is required"},
      {[](auto& r) { r.limit = 1001; }, "SQL query limit exceeded: row window limit exceeds 1000"},
      {[](auto& r) { r.database_id = "nope"; }, schema + "database nope is not reconciled"},
      {[](auto& r) { r.expected_schema_revision = 2; }, schema + "row window schema revision is stale"},
      {[](auto& r) { r.expected_schema_revision = 0; }, schema + "row window schema revision is stale"},
      {[](auto& r) { r.property_ids = {"_title"}; }, schema + "row window references unknown property"},
      {[](auto& r) { r.property_ids = {"p_done"}; }, schema + "row window references unknown property"},
      {[](auto& r) { r.property_ids = {"p_name", "p_name"}; },
       schema + "row window selected property appears more than once"},
      {[](auto& r) { r.sorts = {{"p_name", RowSortDirection::Ascending}, {"p_name", RowSortDirection::Descending}}; },
       schema + "row window sort property appears more than once"},
      {[](auto& r) { r.sorts = {{"p_done", RowSortDirection::Ascending}}; },
       schema + "row window references unknown property"},
      {[](auto& r) { r.filter = cond("p_done", RowFilterOperator::Empty); },
       schema + "row window references unknown property"},
  };
  for (const auto& c : cases) {
    auto r = request();
    c.mutate(r);
    auto page = page_window(db(), r);
    ASSERT_FALSE(page) << c.error;
    EXPECT_EQ(page.error().text(), c.error);
  }
  auto r = request(1000);
  r.expected_schema_revision = 1;
  r.sorts = {{"_title", RowSortDirection::Descending}};
  r.filter = cond("_title", RowFilterOperator::NotEmpty);
  EXPECT_TRUE(page_window(db(), r)) << "built-ins sort and filter; 1000 is allowed";

  ASSERT_TRUE(db().exec("UPDATE _morva_columns SET logical_type='Number' WHERE property_id='p_points'"));
  EXPECT_EQ(page_window(db(), request()).error().text(), schema + "unknown logical type in row catalog");
  EXPECT_EQ(page_count(db(), "db1", std::nullopt).error().text(), schema + "unknown logical type in row catalog");
}

TEST_F(WindowFixture, ShadowDatabasesHaveNoWindowsOrCounts) {
  ASSERT_TRUE(db().exec("UPDATE _morva_databases SET storage_mode='shadow'"));
  const std::string text = "invalid row-store schema: bounded native windows are unavailable while database is in "
                           "shadow mode";
  EXPECT_EQ(page_window(db(), request()).error().text(), text);
  EXPECT_EQ(page_count(db(), "db1", std::nullopt).error().text(), text);
  EXPECT_EQ(page_count(db(), "gone", std::nullopt).error().text(),
            "invalid row-store schema: database gone is not reconciled");
}

TEST_F(WindowFixture, PagesCutAtTheLimitWithCursorsOnlyWhereRowsRemain) {
  auto empty = page_window(db(), [&] {
    auto r = request();
    r.include_total_count = true;
    return r;
  }());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_EQ(empty->total_count, 0u);
  EXPECT_FALSE(empty->next_cursor || empty->previous_cursor);
  EXPECT_EQ(*page_count(db(), "db1", 1), 0u);

  for (int i = 0; i < 3; ++i) {
    insert("r" + std::to_string(i), "T", "a" + std::to_string(i), i, "'n'", std::to_string(i), "0");
  }
  auto exact = page_window(db(), request(3));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->rows.size(), 3u);
  EXPECT_FALSE(exact->next_cursor || exact->previous_cursor) << "exactly limit rows: nothing follows";
  EXPECT_EQ(exact->schema_revision, 1u);
  EXPECT_EQ(exact->generation, 1u);
  EXPECT_FALSE(exact->total_count);

  auto first = page_window(db(), request(2));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->rows.size(), 2u);
  ASSERT_TRUE(first->next_cursor);
  EXPECT_FALSE(first->previous_cursor);
  auto r = request(2);
  r.cursor = first->next_cursor;
  r.include_total_count = true;
  auto second = page_window(db(), r);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->rows.size(), 1u);
  EXPECT_EQ(second->rows[0].rowId, "r2");
  EXPECT_FALSE(second->next_cursor);
  EXPECT_TRUE(second->previous_cursor);
  EXPECT_EQ(second->total_count, 3u) << "the count ignores the cursor";

  r.cursor = *encode_record_cursor(second->rows[0], {{"_sort_key", "_sort_key", RowSortDirection::Ascending,
                                                      LogicalType::Text}},
                                   1);
  auto past = page_window(db(), r);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->rows.empty());
  EXPECT_FALSE(past->next_cursor || past->previous_cursor);
  EXPECT_EQ(past->total_count, 3u);

  auto back = request(2);
  back.direction = RowPageDirection::Backward;
  auto last = page_window(db(), back);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->rows.size(), 2u);
  EXPECT_EQ(last->rows[0].rowId, "r1") << "the last rows, in reading order";
  EXPECT_EQ(last->rows[1].rowId, "r2");
  EXPECT_FALSE(last->next_cursor);
  ASSERT_TRUE(last->previous_cursor);
  back.cursor = last->previous_cursor;
  auto before = page_window(db(), back);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->rows.size(), 1u);
  EXPECT_EQ(before->rows[0].rowId, "r0");
  EXPECT_TRUE(before->next_cursor);
  EXPECT_FALSE(before->previous_cursor);

  // A sort on a property that is not selected still gives working cursors.
  auto sorted = request(1);
  sorted.property_ids = {"p_name"};
  sorted.sorts = {{"p_points", RowSortDirection::Descending}};
  auto top = page_window(db(), sorted);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->rows[0].cells.size(), 2u);
  EXPECT_EQ(top->rows[0].cells[1].propertyId, "p_points");
  sorted.cursor = top->next_cursor;
  auto next = page_window(db(), sorted);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->rows[0].rowId, "r1");
}

TEST_F(WindowFixture, CursorsOfAnOlderSchemaAreRefused) {
  insert("r0", "T", "a0", 0, "NULL", "NULL", "NULL");
  insert("r1", "T", "a1", 0, "NULL", "NULL", "NULL");
  auto first = page_window(db(), request(1));
  ASSERT_TRUE(first && first->next_cursor);
  ASSERT_TRUE(apply_schema(testing::tasks_schema(SqlStorageMode::Native, 2)));
  auto r = request(1);
  r.cursor = first->next_cursor;
  EXPECT_EQ(page_window(db(), r).error().text(), "invalid row-store schema: row window cursor schema revision is stale");
  r.expected_schema_revision = 1;
  EXPECT_EQ(page_window(db(), r).error().text(), "invalid row-store schema: row window schema revision is stale");
}

TEST_F(WindowFixture, ACursorTooLongToComeBackIsAnErrorNotTheEnd) {
  const std::string long_title(kMaxCursorBytes, 'x');
  insert("r0", long_title, "a0", 0, "NULL", "NULL", "NULL");
  insert("r1", long_title, "a1", 0, "NULL", "NULL", "NULL");
  auto r = request(1);
  r.sorts = {{"_title", RowSortDirection::Ascending}};
  EXPECT_EQ(page_window(db(), r).error().text(), "invalid row-store schema: row window cursor cannot be encoded");
}

TEST(RowWindowCursor, CarriesEachSortValueOfTheRecord) {
  RowPageRecord r{"r1", "Title", "k", -5, 9, {{"p", {RowValueKind::kReal, "1.5"}}}};
  std::vector<ResolvedSort> sorts{{"_created_at", "_created_at"}, {"_updated_at", "_updated_at"},
                                  {"_sort_key", "_sort_key"},     {"_title", "_title"},
                                  {"p", "col_p"}};
  auto text = encode_record_cursor(r, sorts, 4);
  ASSERT_TRUE(text);
  auto cursor = decode_cursor(*text);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->row_id, "r1");
  EXPECT_EQ(cursor->sort_values, (std::vector<RowValue>{{RowValueKind::kInteger, "-5"},
                                                        {RowValueKind::kInteger, "9"},
                                                        {RowValueKind::kText, "k"},
                                                        {RowValueKind::kText, "Title"},
                                                        {RowValueKind::kReal, "1.5"}}));
  // A sorted property the record has no cell for gives no cursor.
  sorts.push_back({"missing", "c"});
  EXPECT_EQ(encode_record_cursor(r, sorts, 4), std::nullopt);
}

}  // namespace
}  // namespace morva::row_store::window

#include "morva/row_store/window/page_json.h"

#include <gtest/gtest.h>

namespace morva::row_store::window {
namespace {

constexpr std::string_view kMinimal =
    R"({"databaseId":"db1","direction":"forward","limit":0,"includeTotalCount":false,"propertyIds":[],"sorts":[]})";

std::string with(std::string_view extra) {
  std::string s(kMinimal);
  s.insert(s.size() - 1, extra);
  return s;
}

TEST(RowPageRequestJson, ReadsEveryFieldIntoTheRequest) {
  auto r = parse_row_page_request_json(
      R"( {"databaseId":"db1","cursor":"abc","direction":"backward","limit":4294967295,"includeTotalCount":true,)"
      R"("expectedSchemaRevision":7,"propertyIds":["p"],"sorts":[{"propertyId":"p","direction":"desc"}],)"
      R"("filter":{"group":{"operator":"or","children":[{"filter":{"propertyId":"p","operator":"notContains",)"
      R"("value":{"kind":"text","value":"x"}},"group":null},{"filter":{"propertyId":"q","operator":"empty"}}]}}} )");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->cursor, "abc");
  EXPECT_EQ(r->direction, RowPageDirection::Backward);
  EXPECT_EQ(r->limit, 4294967295u);
  EXPECT_EQ(r->expected_schema_revision, 7u);
  ASSERT_EQ(r->sorts.size(), 1u);
  EXPECT_EQ(r->sorts[0].direction, RowSortDirection::Descending);
  ASSERT_TRUE(r->filter && !r->filter->condition);
  EXPECT_EQ(r->filter->combinator, RowFilterBoolean::Or);
  ASSERT_EQ(r->filter->children.size(), 2u);
  EXPECT_EQ(r->filter->children[0].condition->op, RowFilterOperator::NotContains);
  EXPECT_EQ(r->filter->children[0].condition->value, (RowValue{RowValueKind::kText, "x"}));
  EXPECT_FALSE(r->filter->children[1].condition->value);
  auto minimal = parse_row_page_request_json(with(R"(,"cursor":null,"filter":null)"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->cursor || minimal->filter || minimal->expected_schema_revision);
}

TEST(RowPageRequestJson, RefusesMalformedRequests) {
  std::string deep = "{\"group\":{\"operator\":\"and\",\"children\":[";
  std::string nested;
  for (int i = 0; i < 50; ++i) nested += deep;
  nested += "{\"filter\":{\"propertyId\":\"p\",\"operator\":\"empty\"}}";
  for (int i = 0; i < 50; ++i) nested += "]}}";
  struct Case {
    std::string text;
    std::string prefix;  // the start of the error
  };
  const Case cases[] = {
      {with(R"(,"extra":1)"), "serialization error: "},
      {with(R"(,"direction":"forward")"), "serialization error: "},
      {R"({"databaseId":"db1"})", "serialization error: "},
      {with(R"(,"limit2":1)"), "serialization error: "},
      {std::string(kMinimal) + "x", "serialization error: "},
      {with(R"(,"filter":{"filter":{"propertyId":"p","operator":"like"}})"), "serialization error: "},
      {with(R"(,"filter":{"filter":{"propertyId":"p","operator":"eq","value":{"kind":"date","value":"1"}}})"),
       "serialization error: "},
      {with(R"(,"sorts":[{"propertyId":"p","direction":"asc","x":1}])"), "serialization error: "},
      {with(R"(,"limit":4294967296)"), "serialization error: "},
      {with(",\"filter\":" + nested), "serialization error: "},
      {with(R"(,"filter":{})"), "row filter node must contain exactly one of filter or group"},
      {with(R"(,"filter":{"filter":{"propertyId":"p","operator":"empty"},"group":{"operator":"and","children":[]}})"),
       "row filter node must contain exactly one of filter or group"},
      {with(R"(,"filter":{"group":{"operator":"and","children":[{"filter":null,"group":null}]}})"),
       "row filter node must contain exactly one of filter or group"},
  };
  for (const auto& c : cases) {
    auto r = parse_row_page_request_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << c.text << " -> " << r.error();
  }
  std::string big = with(R"(,"cursor":")" + std::string(kMaxRequestBytes, 'a') + "\"");
  EXPECT_EQ(parse_row_page_request_json(big).error(), "row page request exceeds 65536 bytes");
  std::string padded(kMinimal);
  padded.append(kMaxRequestBytes - padded.size(), ' ');
  EXPECT_TRUE(parse_row_page_request_json(padded)) << "exactly the bound is read";
}

TEST(RowPageJson, WritesTheCompactReply) {
  RowPage page;
  page.database_id = "db1";
  page.rows.push_back({"r1", "T", "a0", 1, 2, {{"p", {RowValueKind::kNull, std::nullopt}},
                                               {"q", {RowValueKind::kBoolean, "1"}}}});
  page.next_cursor = "c";
  page.schema_revision = 3;
  page.generation = 3;
  EXPECT_EQ(write_row_page_json(page),
            R"({"databaseId":"db1","rows":[{"rowId":"r1","title":"T","sortKey":"a0","createdAt":1,"updatedAt":2,)"
            R"("cells":[{"propertyId":"p","value":{"kind":"null","value":null}},{"propertyId":"q","value":)"
            R"({"kind":"boolean","value":"1"}}]}],"nextCursor":"c","previousCursor":null,"totalCount":null,)"
            R"("schemaRevision":3,"generation":3,"status":"ready"})");
}

}  // namespace
}  // namespace morva::row_store::window

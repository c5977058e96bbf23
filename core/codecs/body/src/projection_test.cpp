#include "morva/codecs/body/projection.h"

#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

TEST(ProjectionRequest, Variants) {
  run_table<BodyProjectionV2Request>({
      {R"({"type":"rootPage","offset":0,"maxNodes":200,"maxDepth":3})", "ok"},
      {R"({"type":"rootPage","expectedStateVectorB64":null,"offset":0,"maxNodes":200,"maxDepth":3})", "ok"},
      {R"({"maxDepth":2,"maxNodes":10,"offset":0,"type":"rootPage"})", "ok"},
      {R"({"type":"rootPage","offset":0,"maxNodes":200,"maxDepth":3,"includeSchema":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"rootPage","expectedRevisionB64":"r","expectedRevisionB64":"r","offset":0,"maxNodes":1,"maxDepth":1})",
       "duplicate field `expectedRevisionB64`", "", "ok"},
      {R"({"type":"childPage","parentHandle":"p","offset":0,"maxNodes":1,"maxDepth":1})",
       "missing field `expectedStateVectorB64`"},
      {R"({"type":"node","expectedStateVectorB64":"s","expectedRevisionB64":"r","handle":"h","maxNodes":1,)"
       R"("maxDepth":1,"offset":5})",
       "ok"},
      {R"(["subtree","s","r","h",10,2])", "ok"},
      {R"(["subtree","s","r","h",10])",
       "invalid length 4, expected struct variant BodyProjectionV2Request::Subtree with 5 elements"},
      {R"(["subtree","s","r","h",10,2,1])", "invalid length 6, expected 5 elements in sequence"},
      {R"(["rootPage"])",
       "invalid length 2, expected struct variant BodyProjectionV2Request::RootPage with 6 elements"},
      {R"(["rootPage",null,null,0,50,2])", "ok"},
      {R"(["rootPage",null,null,0,50,2,true])", "ok"},
      {R"({"type":"rootPage","offset":0,"maxNodes":4294967296,"maxDepth":3})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"rootPage","offset":0,"maxNodes":1,"maxDepth":2.0})",
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"type":"page"})", "unknown variant `page`, expected one of `rootPage`, `childPage`, `subtree`, `node`"},
      {R"({"type":"RootPage"})",
       "unknown variant `RootPage`, expected one of `rootPage`, `childPage`, `subtree`, `node`"},
      {"null", "invalid type: null, expected internally tagged enum BodyProjectionV2Request"},
  });
}

TEST(ProjectionRequest, ReadValues) {
  auto root = read_projection_v2_request(R"(["rootPage",null,"rev",3,50,2,true])");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(std::get<projection_request::RootPage>(*root),
            (projection_request::RootPage{std::nullopt, "rev", 3, 50, 2, true}));
  auto bare = read_projection_v2_request(R"({"type":"rootPage","offset":0,"maxNodes":200,"maxDepth":3}  )");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(std::get<projection_request::RootPage>(*bare).includeSchema);
  auto trailing = read_projection_v2_request(R"({"type":"rootPage","offset":0,"maxNodes":2,"maxDepth":3} {})");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().text(), "trailing characters at line 1 column 58");
}

TEST(ProjectionRequest, Batch) {
  const std::string one = R"({"type":"rootPage","offset":0,"maxNodes":1,"maxDepth":1})";
  auto two = read_projection_v2_batch_request(R"({"note":1,"requests":[)" + one + R"(,["node","s","r","h",1,1]]})");
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<projection_request::Node>((*two)[1]));

  auto error = [](const std::string& text) {
    auto r = read_projection_v2_batch_request(text);
    return r ? std::string("ok") : r.error().text();
  };
  EXPECT_EQ(error(R"({"requests":[]})"), "projection v2 batch request is empty");
  EXPECT_EQ(error(R"({})"), "missing field `requests` at line 1 column 2");
  EXPECT_EQ(error(R"({"requests":[],"requests":[]})"), "duplicate field `requests` at line 1 column 25");
  EXPECT_EQ(error(R"({"requests":{}})"), "invalid type: map, expected a sequence at line 1 column 12");
  std::string many = R"({"requests":[)";
  for (int i = 0; i < 256; ++i) many += (i ? "," : "") + one;
  EXPECT_EQ(error(many + "]}"), "ok");
  EXPECT_EQ(error(many + "," + one + "]}"), "projection v2 batch request exceeds 256 pages");
}

TEST(ProjectionMarks, V2MarkAndAttribute) {
  run_table<BodyProjectionV2Attribute>({
      {R"({"name":"n","value":null})", "ok"},
      {R"({"name":"n","value":{"a":[1,"x",-2,2.5]},"extra":1})", "ok"},
      {R"({"name":"n"})", "missing field `value`"},
      {R"(["n",[1]])", "ok"},
      {R"(["n"])", "invalid length 1, expected struct BodyProjectionV2Attribute with 2 elements"},
      {"3", "invalid type: integer `3`, expected struct BodyProjectionV2Attribute"},
  });
  run_table<BodyProjectionV2Mark>({
      {R"({"kind":"bold","attributes":[]})", "ok"},
      {R"({"kind":"bold"})", "missing field `attributes`"},
      {R"(["bold",[]])", "ok"},
      {R"(["bold"])", "invalid length 1, expected struct BodyProjectionV2Mark with 2 elements"},
      {R"({"kind":"bold","attributes":null})", "invalid type: null, expected a sequence"},
  });
}

TEST(ProjectionMarks, AttributeValueKeepsKindsAndOrdersMembers) {
  auto attr = read_body_text<BodyProjectionV2Attribute>(
      R"({"name":"n","value":{"b":1,"a":-3,"k":1,"k":2,"f":2.5,"u":18446744073709551615}})");
  ASSERT_TRUE(attr.has_value());
  EXPECT_EQ(json::to_text(attr->value), R"({"a":-3,"b":1,"f":2.5,"k":2,"u":18446744073709551615})");
  EXPECT_TRUE(attr->value["u"].is_number_unsigned());
  EXPECT_TRUE(attr->value["a"].is_number_integer());
  // Written back, the value keeps its JSON form.
  EXPECT_EQ(write_body_text(*attr), R"({"name":"n","value":{"a":-3,"b":1,"f":2.5,"k":2,"u":18446744073709551615}})");
}

TEST(ProjectionV1, RunsAndMarks) {
  run_table<BodyProjectionRun>({
      {R"({"locationUtf16":0,"lengthUtf16":2,"marks":[]})", "ok"},
      {R"({"locationUtf16":0,"lengthUtf16":2})", "missing field `marks`"},
      {R"({"locationUtf16":-1,"lengthUtf16":2,"marks":[]})", "invalid value: integer `-1`, expected u32"},
      {R"([0,2])", "invalid length 2, expected struct BodyProjectionRun with 3 elements"},
      {R"("run")", "invalid type: string \"run\", expected struct BodyProjectionRun"},
  });
  run_table<BodyProjectionMark>({
      {R"({"kind":"link"})", "ok"},
      {R"({"kind":"link","value":null,"attributes":[]})", "ok"},
      {R"({"kind":"link","attributes":null})", "invalid type: null, expected a sequence"},
      {R"(["link","u"])", "ok"},
      {R"(["link",null,[]])", "ok"},
      {R"(["link"])", "invalid length 1, expected struct BodyProjectionMark with 3 elements"},
      {R"(["link",null,[],1])", "trailing characters at line 1 column 17", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
  });
}

}  // namespace
}  // namespace morva::codecs::body

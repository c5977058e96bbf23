#include "morva/codecs/body/schema.h"

#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

TEST(SchemaAttributes, ReadRules) {
  run_table<std::vector<RawAttribute>>({
      {R"([{"name":"background","defaultValue":null}])", "ok"},
      {R"([{"name":"a","defaultValue":[]},{"name":"b","defaultValue":{"x":1}},{"name":"c","defaultValue":"gray"},)"
       R"({"name":"d","defaultValue":24},{"name":"e","defaultValue":false,"label":"x"}])",
       "ok"},
      {R"([{"name":"background"}])", "missing field `defaultValue`"},
      {R"([{"defaultValue":1}])", "missing field `name`"},
      {R"([{"name":1,"defaultValue":1}])", "invalid type: integer `1`, expected a string"},
      {R"([["emoji","x"]])", "ok"},
      {R"([["emoji"]])", "invalid length 1, expected struct RawAttribute with 2 elements"},
      {R"([["emoji",1,2]])", "trailing characters", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {"[]", "ok"},
      {"null", "invalid type: null, expected a sequence"},
      {"[5]", "invalid type: integer `5`, expected struct RawAttribute"},
      {R"([{"name":"a","defaultValue":[1,}])", "expected value at line 1 column 32", "expected value at line 1 column 32",
       "expected value at line 1 column 32"},
  });
  auto attrs = read_body_text<std::vector<RawAttribute>>(R"([{"name":"n","defaultValue":null},["m",[]]])");
  ASSERT_TRUE(attrs.has_value());
  EXPECT_TRUE(attrs->at(0).defaultValue.is_null());
  EXPECT_EQ(attrs->at(1).defaultValue, json::Document::array());
}

TEST(SchemaFile, NodesOnly) {
  auto schema = read_raw_schema(
      R"({"version":1,"marks":[{"x":1}],"nodes":[{"nodeKind":"paragraph","content":"inline*","group":"block",)"
      R"("inline":false,"atom":false},{"nodeKind":"image","attributes":[{"name":"src","defaultValue":""}],)"
      R"("inline":true,"atom":true,"extra":[]}]})");
  ASSERT_TRUE(schema.has_value()) << schema.error().text();
  ASSERT_EQ(schema->nodes.size(), 2u);
  EXPECT_TRUE(schema->nodes[0].attributes.empty());
  EXPECT_EQ(schema->nodes[0].group, std::optional<std::string>("block"));
  EXPECT_TRUE(schema->nodes[1].atom);
  EXPECT_EQ(schema->nodes[1].attributes.at(0).name, "src");
  auto missing = read_raw_schema(R"({"nodes":[{"nodeKind":"p","inline":false}]})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(testing::strip_position(missing.error().text()), "missing field `atom`");
  auto short_node = read_raw_schema(R"({"nodes":[["p",[],null,null,false]]})");
  ASSERT_FALSE(short_node.has_value());
  EXPECT_EQ(testing::strip_position(short_node.error().text()),
            "invalid length 5, expected struct RawNode with 6 elements");
}

}  // namespace
}  // namespace morva::codecs::body

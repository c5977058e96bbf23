// The canonical dump: node conversion, limits, exact rejections and the
// stress document.
#include "morva/crdt/canonical_seed.h"

#include <gtest/gtest.h>

#include "morva/crdt/sevo_textkit_schema.h"
#include "support/json/json.h"

namespace morva::crdt::canonical_seed {
namespace {

using Json = support::json::Document;

Json parse(std::string_view text) {
  return *support::json::parse_document(text, support::json::Dialect{600, true, true, true});
}

std::string dump_of(const std::string& children) {
  return R"({"formatVersion":1,"fragment":{"name":"default","children":[)" + children + "]}}";
}

// The error's text at the call interface.
std::string failure(std::string_view text) {
  auto r = root_subtrees_from_canonical_json(text);
  EXPECT_FALSE(r) << text;
  return r ? std::string() : r.error().text();
}

TEST(CanonicalSeed, ConvertsElementsAndText) {
  auto r = root_subtrees_from_canonical_json(R"({"canonical":)" + dump_of(
      R"({"name":"heading","attrs":{"level":"2","textAlign":"left","meta":{"b":1}},"children":[
          {"name":"#text","attrs":{"level":"2"},"textDeltas":[
            {"insert":"a"},{"insert":""},{"insert":"b"},
            {"insert":"c","marks":{"italic":{},"bold":{}}},
            {"insert":"d","marks":{"link":{"href":"h","n":1}}},
            {"insert":"e","marks":{"link":{"href":"h","n":1.0}}}]}]},
         {"name":""})") + R"(,"other":true})");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  const auto& first = (*r)[0];
  EXPECT_EQ(first.version, 1u);
  EXPECT_EQ(first.schemaVersion, 1u);
  EXPECT_EQ(first.schemaSha256, sevo_textkit_schema::kSchemaDigest);
  const auto* root = std::get_if<node_snapshot::Element>(&first.root.node);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->nodeKind, "heading");
  EXPECT_EQ(root->attributes, (std::vector<BodyProjectionV2Attribute>{
                                  {"level", 2}, {"meta", parse(R"({"b":1})")}, {"textAlign", "left"}}));
  const auto* text_node = std::get_if<node_snapshot::Text>(&root->children.at(0).node);
  ASSERT_NE(text_node, nullptr);
  const auto& text = *text_node;
  EXPECT_EQ(text.attributes, (std::vector<BodyProjectionV2Attribute>{{"level", "2"}}));
  ASSERT_EQ(text.runs.size(), 4u);
  EXPECT_EQ(text.runs[0].text, "ab");
  EXPECT_EQ(text.runs[1].text, "c");
  EXPECT_EQ(text.runs[1].marks[0].kind, "bold");
  EXPECT_EQ(text.runs[1].marks[1].kind, "italic");
  // 1 and 1.0 are different attribute values, so the runs stay apart.
  EXPECT_EQ(text.runs[2].text, "d");
  EXPECT_EQ(text.runs[3].text, "e");
  EXPECT_EQ(std::get<node_snapshot::Element>((*r)[1].root.node).nodeKind, "");
}

TEST(CanonicalSeed, TypesTextAttributesByTheirSchemaDefaults) {
  struct Case {
    const char* kind;
    const char* attr;
    const char* value;
    Json typed;
  };
  const Case cases[] = {
      {"heading", "level", "2", 2},        {"heading", "level", "-3", -3},   {"heading", "level", "02", "02"},
      {"heading", "level", "+24", "+24"},  {"heading", "level", "-0", "-0"}, {"heading", "level", "1.5", "1.5"},
      {"heading", "level", "", ""},        {"heading", "level", "-", "-"},
      {"heading", "level", "9223372036854775808", "9223372036854775808"},
      {"heading", "level", "-9223372036854775808", int64_t{INT64_MIN}},
      {"taskItem", "checked", "true", true}, {"taskItem", "checked", "TRUE", "TRUE"},
      {"heading", "textAlign", "left", "left"}, {"unknownKind", "level", "2", "2"},
      {"heading", "undeclared", "2", "2"},
  };
  for (const Case& c : cases) {
    Json node{{"name", c.kind}, {"attrs", {{c.attr, c.value}}}};
    uint32_t counter = 0;
    auto r = canonical_node_to_structural(node, 1, counter);
    ASSERT_TRUE(r);
    const auto& attributes = std::get<node_snapshot::Element>(r->node).attributes;
    EXPECT_EQ(attributes[0].value, c.typed) << c.kind << "." << c.attr << "=" << c.value;
    EXPECT_EQ(attributes[0].value.type(), c.typed.type()) << c.value;
  }
}

TEST(CanonicalSeed, DepthAndNodeLimits) {
  auto chain = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"name":"blockquote","children":[)";
    for (int i = 0; i < levels; ++i) s += "]}";
    return s;
  };
  EXPECT_TRUE(root_subtrees_from_canonical_json(R"({"canonical":)" + dump_of(chain(256)) + "}"));
  EXPECT_EQ(failure(dump_of(chain(257))), "serialization error: canonical seed: structural subtree exceeds depth 256");
  EXPECT_NE(failure(dump_of(chain(400))).find("canonical seed: input is not JSON: recursion limit exceeded"),
            std::string::npos);

  auto wide = [](int nodes) {
    std::string s = R"({"name":"doc","children":[)";
    for (int i = 1; i < nodes; ++i) s += std::string(i > 1 ? "," : "") + R"({"name":"p"})";
    return s + "]}";
  };
  auto two = root_subtrees_from_canonical_json(dump_of(wide(100000) + "," + wide(100000)));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ(failure(dump_of(wide(100001))), "serialization error: canonical seed: structural subtree exceeds 100000 nodes");

  Json leaf{{"name", "p"}};
  uint32_t counter = UINT32_MAX;
  EXPECT_EQ(canonical_node_to_structural(leaf, 1, counter).error().text(),
            "serialization error: canonical seed: structural subtree node count overflow");
}

TEST(CanonicalSeed, RejectionTexts) {
  struct Case {
    std::string input;
    const char* detail;
  };
  const Case cases[] = {
      {"{", "input is not JSON: EOF while parsing an object at line 1 column 1"},
      {"[]", "canonical dump has no formatVersion"},
      {R"({"formatVersion":"1"})", "canonical dump has no formatVersion"},
      {R"({"formatVersion":1.0})", "canonical dump has no formatVersion"},
      {R"({"formatVersion":-1})", "canonical dump has no formatVersion"},
      {R"({"formatVersion":2})", "canonical dump format version 2 is not 1"},
      {R"({"formatVersion":1})", "canonical dump has no fragment"},
      {R"({"formatVersion":1,"fragment":{"name":"main"}})", "canonical fragment is `main`, expected `default`"},
      {R"({"formatVersion":1,"fragment":[]})", "canonical fragment is ``, expected `default`"},
      {R"({"formatVersion":1,"fragment":{"name":"default","children":{}}})",
       "canonical fragment children is not an array"},
      {dump_of(R"({"attrs":{}})"), "canonical node has no name"},
      {dump_of(R"({"name":"p","attrs":[]})"), "canonical node attrs is not an object"},
      {dump_of(R"({"name":"p","attrs":{"meta":{"$yjsShared":1}}})"), "cannot snapshot shared XML attribute meta exactly"},
      {dump_of(R"({"name":"#text","children":[{"name":"p"}]})"), "canonical text node must not carry children"},
      {dump_of(R"({"name":"p","textDeltas":[{"insert":"x"}]})"), "canonical element `p` must not carry text deltas"},
      {dump_of(R"({"name":"p","children":{}})"), "canonical node `p` children is not an array"},
      {dump_of(R"({"name":"#text","textDeltas":{}})"), "canonical textDeltas is not an array"},
      {dump_of(R"({"name":"#text","textDeltas":[{"insert":{"image":1}}]})"),
       "structural text contains an unsupported inline embed"},
      {dump_of(R"({"name":"#text","textDeltas":[{"insert":"a"},{"insert":"b","marks":[]}]})"),
       "structural text run 1 marks is not an object"},
      {dump_of(R"({"name":"#text","textDeltas":[{"insert":"a","marks":{"bold":true}}]})"),
       "structural text run 0 mark bold is not a canonical attribute map"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(c.input), std::string("serialization error: canonical seed: ") + c.detail) << c.input;
  }
  // Ignored shapes: empty or non-array children of text, non-array deltas of elements.
  EXPECT_TRUE(root_subtrees_from_canonical_json(
      dump_of(R"({"name":"#text","children":{}},{"name":"p","textDeltas":"x"},{"name":"#text","children":[]})")));
  EXPECT_TRUE(root_subtrees_from_canonical_json(R"({"formatVersion":1,"fragment":{"name":"default"}})")->empty());
}

TEST(StressDocument, ExactTextAndRoundTrip) {
  EXPECT_EQ(*stress_canonical_json(1, 10),
            R"({"formatVersion":1,"fragment":{"children":[{"children":[{"name":"#text","textDeltas":[{"insert":"Block 0000"}]}],"name":"paragraph"}],"name":"default"}})");
  auto doc = stress_canonical_json(3, 200);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->size(), 3u * (200 + 80) - 1 + 63);
  auto subtrees = root_subtrees_from_canonical_json(*doc);
  ASSERT_TRUE(subtrees);
  ASSERT_EQ(subtrees->size(), 3u);
  const auto& paragraph = std::get<node_snapshot::Element>((*subtrees)[2].root.node);
  const std::string& text = std::get<node_snapshot::Text>(paragraph.children[0].node).runs[0].text;
  EXPECT_EQ(text.size(), 200u);
  EXPECT_EQ(text.substr(0, 11), "Block 00002");
  EXPECT_EQ(text.substr(86, 11), "Block 00002");

  struct Case {
    uint32_t n, c;
    const char* detail;
  };
  const Case cases[] = {{0, 1, "stress block count must be between 1 and 100000"},
                        {100001, 1, "stress block count must be between 1 and 100000"},
                        {0, 0, "stress block count must be between 1 and 100000"},
                        {1, 0, "stress block length must be between 1 and 4096"},
                        {1, 4097, "stress block length must be between 1 and 4096"}};
  for (const Case& c : cases) {
    EXPECT_EQ(stress_canonical_json(c.n, c.c).error().text(), std::string("serialization error: canonical seed: ") + c.detail);
  }
  EXPECT_TRUE(stress_canonical_json(1, 4096));
}

}  // namespace
}  // namespace morva::crdt::canonical_seed

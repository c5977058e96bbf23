// Structural snapshots into body blocks, structural marks, and the per-item
// steps of structural edits.
#include "morva/crdt/structural.h"

#include <gtest/gtest.h>

#include "morva/crdt/mark_spans.h"
#include "morva/crdt/sevo_textkit_schema.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using Json = support::json::Document;
using Node = BodyStructuralNodeSnapshot;
using Attrs = std::vector<BodyProjectionV2Attribute>;
using E = SevoTextKitCompatError;
const std::string kFffc = "\xEF\xBF\xBC";

Node element(std::string kind, std::vector<Node> children = {}, Attrs attrs = {}) {
  return Node{node_snapshot::Element{std::move(kind), std::move(attrs), std::move(children)}};
}
Node text(std::vector<BodyStructuralTextRun> runs, Attrs attrs = {}) {
  return Node{node_snapshot::Text{std::move(attrs), std::move(runs)}};
}
std::vector<Node>& children_of(Node& n) { return std::get<node_snapshot::Element>(n.node).children; }
BodyProjectionV2Mark mark(std::string kind, Attrs attrs = {}) { return {std::move(kind), std::move(attrs)}; }

TEST(StructuralMarks, ConvertByKindAndTextAttributes) {
  EXPECT_EQ(*inline_mark_from_structural(mark("bold", {{"x", 1}})), BodyInlineMark(marks::Bold{}));
  marks::Link bare{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(*inline_mark_from_structural(mark("link")), BodyInlineMark(bare));
  marks::Link full{"h", std::nullopt, "r", std::nullopt, std::nullopt};
  EXPECT_EQ(*inline_mark_from_structural(mark("link", {{"rel", "r"}, {"href", "h"}, {"class", 3}})),
            BodyInlineMark(full));
  EXPECT_EQ(*inline_mark_from_structural(mark("comment", {{"threadId", "t-1"}})), BodyInlineMark(marks::Comment{"t-1"}));
  EXPECT_EQ(*inline_mark_from_structural(mark("textColor")), BodyInlineMark(marks::TextColor{""}));
  struct Case {
    BodyProjectionV2Mark mark;
    const char* reason;
  };
  const Case cases[] = {
      {mark("Bold"), "unsupported structural inline mark"},
      {mark("link", {{"title", "t"}}), "link without href"},
      {mark("link", {{"href", 5}, {"href", "h"}}), "link without href"},
      {mark("comment", {{"threadid", "t"}}), "comment without threadId"},
      {mark("textColor", {{"value", nullptr}}), "textColor without value"},
      {mark("textHighlight", {{"v", "x"}}), "textHighlight without value"},
  };
  for (const Case& c : cases) EXPECT_EQ(inline_mark_from_structural(c.mark).error(), E::unsupported_rich_edit(c.reason));
}

TEST(StructuralConversion, TextBlocksWithRunsAndInlineAtoms) {
  auto b = block_from_structural_node(
      element("paragraph", {text({{"abcdef", {mark("bold")}}, {"ghijk", {}}})}), std::string("given-id"));
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->id, "given-id");
  EXPECT_EQ(b->text, "abcdefghijk");
  EXPECT_EQ(b->attrs.count(std::string(kNodeKindKey)), 0u);
  EXPECT_EQ(*read_mark_spans(b->attrs), (std::vector<MarkSpan>{{0, 6, {marks::Bold{}}}}));

  auto m = block_from_structural_node(
      element("paragraph", {text({{"a", {}}}), element("mention", {}, {{"label", "x"}}), text({{"b", {}}})}),
      std::nullopt);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->text, "a" + kFffc + "b");
  ASSERT_EQ(m->children.size(), 1u);
  EXPECT_EQ(block_node_kind(m->children[0].attrs), "mention");
  EXPECT_EQ(m->children[0].attrs.at(std::string(kTextlessKey)), sevo_body::BlockAttrValue(true));
  EXPECT_EQ(m->attrs.count(std::string(kMarksKey)), 0u);

  auto joined = block_from_structural_node(
      element("paragraph", {text({{"ab", {mark("bold")}}, {"cd", {mark("bold")}}, {"ef", {mark("italic")}}})}),
      std::nullopt);
  EXPECT_EQ(*read_mark_spans(joined->attrs),
            (std::vector<MarkSpan>{{0, 4, {marks::Bold{}}}, {4, 2, {marks::Italic{}}}}));
}

TEST(StructuralConversion, ContainersAtomsAndAttributes) {
  auto item = block_from_structural_node(element("bulletListItem", {element("paragraph")}), std::nullopt);
  ASSERT_TRUE(item) << item.error().text();
  EXPECT_EQ(block_node_kind(item->attrs), "listItem");
  EXPECT_EQ(item->attrs.at(std::string(kTextlessKey)), sevo_body::BlockAttrValue(true));
  ASSERT_EQ(item->children.size(), 1u);

  auto list = block_from_structural_node(
      element("bulletList", {text({}), element("listItem", {element("paragraph")})}), std::nullopt);
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->children.size(), 1u);
  auto para_with_empty = block_from_structural_node(element("paragraph", {text({})}), std::nullopt);
  ASSERT_TRUE(para_with_empty);
  EXPECT_EQ(para_with_empty->attrs.count(std::string(kTextlessKey)), 0u);

  auto heading = block_from_structural_node(element("heading", {}, {{"level", 2}, {"textAlign", "center"}}),
                                            std::nullopt);
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->attrs, (StoredAttrs{{std::string(kLevelKey), int64_t{2}},
                                         {std::string(kNodeKindKey), std::string("heading")},
                                         {"textAlign", std::string("center")}}));
  auto fallback = block_from_structural_node(element("paragraph", {}, {{"custom", "x"}}), std::nullopt);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->attrs.at("custom"), sevo_body::BlockAttrValue(std::string("x")));
  auto top_mention = block_from_structural_node(element("mention"), std::nullopt);
  ASSERT_TRUE(top_mention);
  EXPECT_EQ(top_mention->attrs.at(std::string(kTextlessKey)), sevo_body::BlockAttrValue(true));

  struct Case {
    Node node;
    E error;
  };
  const Case cases[] = {
      {element("bulletList", {text({{"x", {}}}), element("listItem", {element("paragraph")})}),
       E::invalid_rich_edit("structural container cannot have text children")},
      {element("blockquote", {element("mention")}), E::invalid_rich_edit("structural container cannot have inline atoms")},
      {element("image", {element("paragraph")}), E::invalid_rich_edit("structural atom cannot have children")},
      {element("noSuchKind"), E::invalid_rich_edit("unknown structural node kind")},
      {element("blockquote", {element("noSuchKind")}), E::schema_content_mismatch("blockquote")},
      {element("paragraph", {element("paragraph")}), E::schema_content_mismatch("paragraph")},
      {element("heading", {}, {{"level", 1}, {"level", 2}}), E::invalid_rich_edit("duplicate structural attribute")},
      {element("paragraph", {}, {{"custom", Json::array({1})}}), E::invalid_rich_edit("invalid structural attribute")},
      {text({{"x", {}}}), E::unsupported_rich_edit("structural subtree root is text/inline atom")},
      {element("paragraph", {text({{"x", {}}}, {{"a", 1}})}), E::unsupported_rich_edit("structural text attributes")},
      {element("paragraph", {text({{"x", {mark("Bold")}}})}), E::unsupported_rich_edit("unsupported structural inline mark")},
      {element("codeBlock", {text({{"x", {}}}), element("mention")}), E::schema_content_mismatch("codeBlock")},
  };
  for (const Case& c : cases) {
    auto r = block_from_structural_node(c.node, std::nullopt);
    ASSERT_FALSE(r) << c.error.text();
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(StructuralConversion, DepthIsCapped) {
  Node root = element("blockquote");
  Node* at = &root;
  for (int i = 0; i < 300; ++i) {
    children_of(*at).push_back(element("blockquote"));
    at = &children_of(*at).back();
  }
  children_of(*at).push_back(element("paragraph"));
  EXPECT_EQ(block_from_structural_node(root, std::nullopt).error(), E::invalid_rich_edit("structural subtree is too deep"));
}

TEST(StructuralConversion, PrunesEmptyTextNodes) {
  Node n = element("paragraph", {text({}), text({{"", {}}}), text({}, {{"a", 1}})});
  Node pruned = prune_empty_text_nodes(n);
  EXPECT_EQ(children_of(pruned).size(), 2u);
}

TEST(StructuralSteps, SchemaMatchAttributesMarksAndCells) {
  BodyStructuralSubtreeSnapshot ok{1, 1, std::string(sevo_textkit_schema::kSchemaDigest), element("paragraph")};
  EXPECT_EQ(schema_matched_subtree_roots({ok})->size(), 1u);
  auto v2 = ok;
  v2.schemaVersion = 2;
  std::string upper(sevo_textkit_schema::kSchemaDigest);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  auto up = ok;
  up.schemaSha256 = upper;
  for (const auto& bad : {v2, up}) {
    EXPECT_EQ(schema_matched_subtree_roots({ok, bad}).error(), E::invalid_rich_edit("structural subtree schema mismatch"));
  }

  auto entries = structural_attribute_entries(
      Json::parse(R"({"a":18446744073709551615,"b":-1,"c":1.5,"d":null,"e":true,"f":"t"})"));
  ASSERT_TRUE(entries);
  EXPECT_EQ((*entries)[0].second, sevo_body::BlockAttrValue(18446744073709551615.0));
  EXPECT_EQ((*entries)[1].second, sevo_body::BlockAttrValue(int64_t{-1}));
  EXPECT_EQ((*entries)[2].second, sevo_body::BlockAttrValue(1.5));
  EXPECT_EQ(structural_attribute_entries(Json::parse(R"({"a":[1]})")).error(),
            E::invalid_rich_edit("invalid structural attribute"));

  StoredAttrs quote{{"_morva_x", true}, {"blockId", std::string("b")}, {"background", std::string("red")},
                    {"undeclared", int64_t{1}}};
  auto declared = declared_attribute_entries("blockquote", quote, true);
  ASSERT_EQ(declared.size(), 1u);
  EXPECT_EQ(declared[0].first, "background");

  std::vector<BodyInlineMark> ms{marks::Bold{}, marks::Link{.href = "a"}, marks::Link{.href = "b"}, marks::TextColor{"red"}};
  EXPECT_EQ(marks_without_kind(ms, "link"), (std::vector<BodyInlineMark>{marks::Bold{}, marks::TextColor{"red"}}));

  BlockSnapshot row{"r", "", {}, {}};
  row.children.push_back(BlockSnapshot{"c0", "", {{std::string(kNodeKindKey), std::string("tableCell")}}, {}});
  row.children.push_back(BlockSnapshot{"c1", "", {{std::string(kNodeKindKey), std::string("tableHeader")}}, {}});
  auto cells = table_row_cells(&row, 3);
  ASSERT_TRUE(cells);
  EXPECT_EQ(block_node_kind((*cells)[0].attrs), "tableCell");
  EXPECT_EQ(block_node_kind((*cells)[1].attrs), "tableHeader");
  EXPECT_EQ(block_node_kind((*cells)[2].attrs), "tableCell");
  row.children.push_back(BlockSnapshot{"p", "", {}, {}});
  EXPECT_EQ(table_row_cells(&row, 3).error(), E::invalid_rich_edit("tableTopology row contains a non-cell node"));
  EXPECT_EQ(table_row_cells(nullptr, 2)->size(), 2u);
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat

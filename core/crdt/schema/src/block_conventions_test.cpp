// Stored block conventions, tree queries, UTF-16 cuts and block builders.
#include "morva/crdt/block_conventions.h"

#include <gtest/gtest.h>

#include "morva/crdt/block_queries.h"
#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

const std::string kFffc = "\xEF\xBF\xBC";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

BlockSnapshot node(std::string kind, std::string text = {}, std::vector<BlockSnapshot> children = {},
                   StoredAttrs attrs = {}) {
  if (!kind.empty()) attrs[std::string(kNodeKindKey)] = kind;
  return BlockSnapshot{"id-" + kind, std::move(text), std::move(attrs), std::move(children)};
}
BlockSnapshot mention(std::string label) { return node("mention", {}, {}, {{"label", std::move(label)}}); }

std::string b64(std::string_view s) { return support::base64_encode(support::as_bytes(s)); }

TEST(BlockConventions, NodeKind) {
  EXPECT_EQ(block_node_kind({}), "paragraph");
  EXPECT_EQ(block_node_kind({{std::string(kNodeKindKey), int64_t{3}}}), "paragraph");
  EXPECT_EQ(block_node_kind({{std::string(kNodeKindKey), std::string("bulletListItem")}}), "listItem");
  EXPECT_EQ(block_node_kind({{std::string(kNodeKindKey), std::string()}}), "");
}

TEST(BlockConventions, Handles) {
  EXPECT_EQ(block_handle("a"), b64("a"));
  EXPECT_EQ(block_text_handle("a"), b64("a:text"));
  EXPECT_EQ(text_child_handle("a", 3), b64("a:text:3"));
  EXPECT_EQ(text_child_index(text_child_handle("a", 3)), 3u);
  EXPECT_EQ(text_child_index(b64(":text:+7")), 7u);
  EXPECT_EQ(text_child_index(b64("a:text:4294967295")), 4294967295u);
  std::string unpadded = b64("a:text:3");
  while (unpadded.back() == '=') unpadded.pop_back();
  for (const std::string& bad : {unpadded, b64("atext"), b64("a:text:"), b64("a:text:-1"), b64("a:text:4294967296"),
                                 b64("a:text:1x"), b64("a:3"), b64("\xFF:text:1"), std::string("!!!!")}) {
    EXPECT_EQ(text_child_index(bad), std::nullopt) << bad;
  }
}

TEST(BlockConventions, InlineSegmentsAndChildCount) {
  BlockSnapshot two = node("paragraph", "ab" + kFffc + kFffc + "c", {mention("x"), mention("y")});
  EXPECT_EQ(*inline_text_segments(two), (std::vector<TextSegment>{{0, 2}, {3, 0}, {4, 1}}));
  BlockSnapshot emoji = node("paragraph", kEmoji + kFffc, {mention("x")});
  EXPECT_EQ(*inline_text_segments(emoji), (std::vector<TextSegment>{{0, 2}, {3, 0}}));
  BlockSnapshot mismatch = node("paragraph", "ab" + kFffc + kFffc + "c", {mention("x")});
  EXPECT_EQ(inline_text_segments(mismatch).error().text(),
            "sevo textkit: invalid rich edit `inline atom placeholders do not match child blocks`");

  EXPECT_EQ(projected_child_count(node("paragraph", "text")), 1u);
  BlockSnapshot textless = node("bulletList", {}, {node("listItem"), node("listItem"), node("listItem")},
                                {{std::string(kTextlessKey), true}});
  EXPECT_EQ(projected_child_count(textless), 3u);
  textless.attrs[std::string(kTextlessKey)] = std::string("true");
  EXPECT_EQ(projected_child_count(textless), 4u);
  EXPECT_EQ(projected_child_count(node("paragraph", kFffc + kFffc, {mention("a"), mention("b")})), 2u);
  EXPECT_EQ(projected_child_count(node("paragraph", kFffc + kFffc, {mention("a")})), 1u);
  EXPECT_EQ(projected_child_count(two), 4u);
}

TEST(BlockConventions, InlineChildrenAndPlainText) {
  EXPECT_FALSE(children_are_inline_nodes({}));
  EXPECT_TRUE(children_are_inline_nodes({mention("a"), node("hardBreak"), node("formula"), node("text")}));
  EXPECT_FALSE(children_are_inline_nodes({mention("a"), BlockSnapshot{"x", "", {}, {}}}));
  EXPECT_FALSE(children_are_inline_nodes({node("unknownKind")}));

  EXPECT_EQ(inline_node_plain_text(mention("team").attrs), "@team");
  EXPECT_EQ(inline_node_plain_text(mention("").attrs), "");
  EXPECT_EQ(inline_node_plain_text(node("mention", {}, {}, {{"label", int64_t{4}}}).attrs), "");
  EXPECT_EQ(inline_node_plain_text(node("hardBreak").attrs), "\n");
  EXPECT_EQ(inline_node_plain_text(node("formula").attrs), "");
}

TEST(BlockConventions, StoresMarkSpans) {
  BlockSnapshot b = node("paragraph", "hello");
  ASSERT_TRUE(store_mark_spans(b, {{0, 5, {marks::Bold{}}}}));
  EXPECT_EQ(std::get<std::string>(b.attrs.at(std::string(kMarksKey))),
            R"([{"startUtf16":0,"lengthUtf16":5,"marks":[{"type":"bold"}]}])");
  EXPECT_EQ(*read_mark_spans(b.attrs), (std::vector<MarkSpan>{{0, 5, {marks::Bold{}}}}));
  ASSERT_TRUE(store_mark_spans(b, {}));
  EXPECT_EQ(b.attrs.count(std::string(kMarksKey)), 0u);
}

TEST(BlockConventions, DeclaredAttributesAndKindClasses) {
  StoredAttrs attrs{{std::string(kLevelKey), int64_t{2}},
                    {std::string(kNodeKindKey), std::string("heading")},
                    {"_morva_textkit_json_attr_v1:eA", std::string("[]")},
                    {"textAlign", std::string("left")},
                    {"blockId", std::string("b")},
                    {"undeclared", true}};
  EXPECT_EQ(declared_stored_attributes("heading", attrs, false),
            (StoredAttrs{{"blockId", std::string("b")}, {"textAlign", std::string("left")}}));
  EXPECT_EQ(declared_stored_attributes("heading", attrs, true), (StoredAttrs{{"textAlign", std::string("left")}}));
  EXPECT_TRUE(declared_stored_attributes("nope", attrs, false).empty());

  for (const char* k : {"paragraph", "image", "bulletList"}) EXPECT_TRUE(is_column_placeable_kind(k)) << k;
  for (const char* k : {"columnList", "column", "listItem", "mention", "doc"}) EXPECT_FALSE(is_column_placeable_kind(k)) << k;
  EXPECT_TRUE(is_list_container_kind("taskList"));
  EXPECT_FALSE(is_list_container_kind("listItem"));

  BlockSnapshot list = column_list_block({node("column"), node("column")});
  EXPECT_EQ(block_node_kind(list.attrs), "columnList");
  EXPECT_TRUE(is_textless_block(list.attrs));
  EXPECT_EQ(list.children.size(), 2u);
  EXPECT_TRUE(support::Uuid::parse(list.id).has_value());
  BlockSnapshot plain = plain_text_block("x");
  EXPECT_TRUE(plain.attrs.empty());
  EXPECT_NE(plain.id, plain_text_block("x").id);
}

TEST(BlockQueries, Utf16Cuts) {
  const std::string t = "a" + kEmoji + "b";
  EXPECT_EQ(utf16_substring(t, 1, 2), kEmoji);
  EXPECT_EQ(utf16_substring(t, 1, 1), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16_substring(t, 3, 100), "b");
  EXPECT_EQ(utf16_substring(t, 4, 0), "");
  EXPECT_EQ(utf16_substring(t, 2, 4294967295u), "\xEF\xBF\xBD" "b");
  // A start beyond the text is clipped, not read past the end.
  EXPECT_EQ(utf16_substring(t, 9, 3), "");
  EXPECT_EQ(utf16_substring(t, 4294967295u, 4294967295u), "");

  EXPECT_EQ(utf16_prefix(t, 2), std::nullopt);
  EXPECT_EQ(utf16_prefix(t, 3), "a" + kEmoji);
  EXPECT_EQ(utf16_prefix(t, 4), t);
  EXPECT_EQ(utf16_prefix(t, 5), std::nullopt);
  EXPECT_EQ(utf16_prefix(t, 0), "");
  EXPECT_EQ(utf16_suffix(t, 3), "b");
  EXPECT_EQ(utf16_suffix(t, 4), "");
  EXPECT_EQ(utf16_suffix(t, 0), t);
  EXPECT_EQ(utf16_suffix(t, 2), std::nullopt);
}

TEST(BlockQueries, PathsAndSubtrees) {
  BlockSnapshot d{"D", "", {}, {}};
  std::vector<BlockSnapshot> roots{BlockSnapshot{"A", "", {}, {}},
                                   BlockSnapshot{"B", "", {}, {BlockSnapshot{"C", "", {}, {}}, d}}};
  EXPECT_EQ(find_block_path(roots, "D"), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(find_block_path(roots, "A"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(find_block_path(roots, "Z"), std::nullopt);
  roots[0].id = "D";
  EXPECT_EQ(find_block_path(roots, "D"), (std::vector<uint32_t>{0}));

  EXPECT_TRUE(subtree_contains_id("C", roots[1]));
  EXPECT_TRUE(subtree_contains_id("B", roots[1]));
  EXPECT_FALSE(subtree_contains_optional_id(roots[1], std::nullopt));

  EXPECT_EQ((*children_at_block_path(roots, {1}))->size(), 2u);
  EXPECT_EQ(children_at_block_path(roots, {2}).error(), SevoTextKitCompatError::invalid_rich_edit("block path is stale"));
  EXPECT_EQ(children_at_block_path(roots, {0, 0}).error(),
            SevoTextKitCompatError::invalid_rich_edit("block path is stale"));
  EXPECT_EQ(children_at_block_path(roots, {}).error(), SevoTextKitCompatError::invalid_rich_edit("block path is empty"));
}

TEST(BlockQueries, DeepTreesDoNotRecurse) {
  // A chain far deeper than any call stack would take; built and torn down
  // iteratively so that only the queries are under test.
  std::vector<BlockSnapshot> roots(1);
  BlockSnapshot* at = &roots[0];
  for (int i = 0; i < 200000; ++i) {
    at->children.resize(1);
    at = &at->children[0];
  }
  at->id = "deep";
  auto path = find_block_path(roots, "deep");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->size(), 200001u);
  EXPECT_TRUE(subtree_contains_id("deep", roots[0]));
  std::vector<BlockSnapshot> chain = std::move(roots[0].children);
  while (!chain.empty()) {
    std::vector<BlockSnapshot> next = std::move(chain[0].children);
    chain = std::move(next);
  }
}

TEST(BlockQueries, TaskItemsAndPublicAttributes) {
  EXPECT_EQ(task_item_checked(node("taskItem", {}, {}, {{"checked", true}}).attrs), true);
  EXPECT_EQ(task_item_checked(node("taskItem", {}, {}, {{"checked", std::string("true")}}).attrs), std::nullopt);
  EXPECT_EQ(task_item_checked(node("listItem", {}, {}, {{"checked", true}}).attrs), std::nullopt);

  auto heading = public_block_attributes(
      node("heading", "", {}, {{std::string(kLevelKey), int64_t{2}}, {"level", int64_t{1}}}));
  ASSERT_TRUE(heading);
  EXPECT_EQ(*heading, (std::vector<BodyProjectionV2Attribute>{{"level", 2}}));
  EXPECT_TRUE(public_block_attributes(BlockSnapshot{"p", "", {{"textAlign", std::string("left")}}, {}}));
  const auto bad = SevoTextKitCompatError::invalid_rich_edit("invalid persisted structural attribute");
  EXPECT_EQ(public_block_attributes(node("paragraph", "", {}, {{std::string(kLevelKey), int64_t{2}}})).error(), bad);
  EXPECT_EQ(public_block_attributes(BlockSnapshot{"p", "", {{std::string(kNodeKindKey), std::string()}}, {}}).error(),
            bad);
}

TEST(BlockQueries, Builders) {
  BlockSnapshot column = wrap_in_column(node("paragraph", "x"));
  EXPECT_EQ(column.attrs.size(), 3u);
  EXPECT_EQ(column.attrs.at("flex"), sevo_body::BlockAttrValue(int64_t{1}));
  EXPECT_EQ(column.children.size(), 1u);

  BlockSnapshot item = node("taskItem", "done", {node("paragraph", "x")},
                            {{"checked", true}, {"blockId", std::string("b")}, {std::string(kMarksKey), std::string("[]")},
                             {"color", std::string("red")}});
  BlockSnapshot fresh = fresh_line_block(item, {true, "taskList"});
  EXPECT_EQ(fresh.attrs, (StoredAttrs{{std::string(kNodeKindKey), std::string("taskItem")},
                                      {"checked", false},
                                      {"color", std::string("red")}}));
  EXPECT_EQ(fresh.text, "");
  ASSERT_EQ(fresh.children.size(), 1u);
  EXPECT_TRUE(fresh.children[0].attrs.empty());
  EXPECT_EQ(fresh_line_block(item, {true, "bulletList"}).attrs.at("checked"), sevo_body::BlockAttrValue(true));
  EXPECT_TRUE(fresh_line_block(item, {false, ""}).attrs.empty());

  BlockSnapshot li = node("listItem", "", {node("paragraph", "a"), node("paragraph", "b")});
  ASSERT_TRUE(set_leaf_text_and_marks(li, true, "new", {{0, 3, {marks::Bold{}}}}));
  EXPECT_EQ(li.children[0].text, "new");
  EXPECT_EQ(li.children[1].text, "b");
  BlockSnapshot empty_item = node("listItem");
  EXPECT_EQ(set_leaf_text_and_marks(empty_item, true, "x", {}).error().text(),
            "sevo textkit: unsupported rich edit `replaceRange list item has no leaf` in the fast Sevo adapter");
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat

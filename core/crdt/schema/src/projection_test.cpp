// Link targets, parent guards, projection records and block-kind conversion.
#include "morva/crdt/projection.h"

#include <gtest/gtest.h>

#include "morva/crdt/block_kind.h"
#include "morva/crdt/block_queries.h"
#include "morva/crdt/sevo_textkit_schema.h"
#include "support/encoding.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using Node = BodyStructuralNodeSnapshot;
using E = SevoTextKitCompatError;
const std::string kFffc = "\xEF\xBF\xBC";

Node element(std::string kind, std::vector<Node> children = {}, std::vector<BodyProjectionV2Attribute> attrs = {}) {
  return Node{node_snapshot::Element{std::move(kind), std::move(attrs), std::move(children)}};
}
BodyStructuralSubtreeSnapshot subtree(Node root) {
  return {1, 1, std::string(sevo_textkit_schema::kSchemaDigest), std::move(root)};
}
BlockSnapshot block(std::string id, std::string kind, StoredAttrs attrs = {}, std::vector<BlockSnapshot> children = {},
                    std::string text = {}) {
  if (!kind.empty()) attrs[std::string(kNodeKindKey)] = kind;
  return BlockSnapshot{std::move(id), std::move(text), std::move(attrs), std::move(children)};
}

TEST(LinkTargets, EachPageOnceInDocumentOrder) {
  auto targets = link_targets({
      subtree(element("paragraph", {element("mention", {}, {{"pageId", "p1"}, {"kind", "person"}})})),
      subtree(element("subPage", {}, {{"pageId", "p1"}})),
      subtree(element("paragraph", {element("mention", {}, {{"pageId", nullptr}}), element("mention", {}, {{"pageId", ""}}),
                                    element("mention", {}, {{"pageId", 5}}), element("mention", {}, {{"pageId", "p1"}}),
                                    element("mention", {}, {{"pageId", "p2"}})})),
      subtree(element("image", {}, {{"pageId", "p3"}})),
  });
  EXPECT_EQ(targets, (std::vector<std::string>{"p1", "p2"}));
}

TEST(ParentGuards, RootAndBlocks) {
  EXPECT_EQ(root_handle(), support::base64_encode(support::as_bytes(std::string_view("sevo:body-root"))));
  EXPECT_EQ(root_handle().size(), 20u);
  sevo_body::MemBody empty;
  EXPECT_EQ(*parent_guard_of(empty, std::nullopt), (BodyStructuralParentGuard{root_handle(), "doc", {}, 0}));

  sevo_body::MemBody body({block("q", "blockquote", {{std::string(kTextlessKey), true}, {"background", std::string("red")}},
                                 {block("p", "")}),
                           block("b", "")});
  EXPECT_EQ(parent_guard_of(body, std::nullopt)->expectedChildCount, 2u);
  auto guard = parent_guard_of(body, std::string("q"));
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->handle, block_handle("q"));
  EXPECT_EQ(guard->expectedNodeKind, "blockquote");
  EXPECT_EQ(guard->expectedAttributes, (std::vector<BodyProjectionV2Attribute>{{"background", "red"}}));
  EXPECT_EQ(guard->expectedChildCount, 1u);
  EXPECT_EQ(parent_guard_of(body, std::string("zz")).error().kind(), E::Kind::kBody);
}

TEST(ProjectionRecords, ElementNodes) {
  auto item = element_projection_node(block("i", "bulletListItem", {{std::string(kTextlessKey), true}}, {block("p", "")}),
                                      "parent", 3, true, std::nullopt);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->nodeKind, "listItem");
  EXPECT_FALSE(item->is_inline);
  EXPECT_FALSE(item->atom);
  EXPECT_TRUE(item->editable);
  EXPECT_EQ(item->childCount, 1u);
  EXPECT_EQ(item->childIndex, 3u);

  auto sub = element_projection_node(block("s", "subPage", {{"pageId", std::string("x")}}), "p", 0, true, std::nullopt);
  EXPECT_TRUE(sub->atom);
  EXPECT_FALSE(sub->editable);
  EXPECT_FALSE(sub->is_inline);
  auto unknown = element_projection_node(block("u", "mystery"), "p", 0, true, std::nullopt);
  ASSERT_FALSE(unknown);  // its attributes do not decode for an unknown kind

  auto heading = element_projection_node(
      block("h", "heading", {{std::string(kLevelKey), int64_t{3}}, {"blockId", std::string("")}}), "p", 0, false,
      BodyProjectionV2ListContext{"l", "bulletList", "i", 1, 0});
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->level, 3u);
  EXPECT_EQ(heading->blockId, "");
  EXPECT_TRUE(heading->listContext.has_value());
  auto task = element_projection_node(block("t", "taskItem", {{"checked", true}}), "p", 0, true, std::nullopt);
  EXPECT_EQ(task->checked, true);
  EXPECT_EQ(task->level, std::nullopt);

  // A level past 32 bits is refused instead of wrapping to a small level.
  auto wrapped = element_projection_node(block("h2", "heading", {{std::string(kLevelKey), int64_t{4294967298}}}), "p",
                                         0, true, std::nullopt);
  EXPECT_EQ(wrapped.error(), E::invalid_rich_edit("invalid persisted structural attribute"));
  auto negative = element_projection_node(block("h3", "heading", {{std::string(kLevelKey), int64_t{-1}}}), "p", 0,
                                          true, std::nullopt);
  EXPECT_EQ(negative->level, std::nullopt);
}

TEST(ProjectionRecords, RootPages) {
  BodyProjectionV2Node done;
  done.childrenComplete = true;
  BodyProjectionV2Node partial;
  auto page = root_projection_page("sv", std::string("rev"), root_handle(), 0, 3, {"a", "b", "c"}, {});
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->hasMore);
  EXPECT_TRUE(page->nodesComplete);
  EXPECT_EQ(page->version, 2u);
  EXPECT_EQ(page->schemaSha256, sevo_textkit_schema::kSchemaDigest);
  EXPECT_TRUE(root_projection_page("sv", std::string("rev"), root_handle(), 0, 4, {"a", "b", "c"}, {done})->hasMore);
  EXPECT_FALSE(root_projection_page("sv", std::string("rev"), root_handle(), 4294967295u, 4294967295u, {"a"}, {})->hasMore);
  EXPECT_FALSE(root_projection_page("sv", std::string("rev"), root_handle(), 0, 1, {"a"}, {done, partial})->nodesComplete);
  EXPECT_EQ(root_projection_page("sv", support::fail(E::stale_revision()), root_handle(), 0, 1, {}, {}).error(),
            E::stale_revision());
}

TEST(BlockKindConversion, Targets) {
  BlockSnapshot leaf = block("leaf", "", {{"blockId", std::string("b")}, {std::string(kMarksKey), std::string("[]")},
                                          {"textAlign", std::string("left")}});
  leaf.text = "hello";
  auto heading = convert_block_kind(leaf, BodyBlockKind::kHeading, std::nullopt, nullptr, nullptr);
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->replacement.attrs, (StoredAttrs{{std::string(kLevelKey), int64_t{1}},
                                                     {std::string(kMarksKey), std::string("[]")},
                                                     {std::string(kNodeKindKey), std::string("heading")},
                                                     {"blockId", std::string("b")},
                                                     {"textAlign", std::string("left")}}));
  EXPECT_EQ(heading->placement, BlockPlacement{});
  EXPECT_EQ(convert_block_kind(leaf, BodyBlockKind::kHeading, 3u, nullptr, nullptr)->leaf.attrs.at(std::string(kLevelKey)),
            sevo_body::BlockAttrValue(int64_t{3}));
  auto back = convert_block_kind(heading->leaf, BodyBlockKind::kParagraph, std::nullopt, nullptr, nullptr);
  EXPECT_EQ(back->leaf.attrs.count(std::string(kNodeKindKey)), 0u);
  EXPECT_EQ(back->leaf.attrs.count(std::string(kLevelKey)), 0u);
  auto code = convert_block_kind(leaf, BodyBlockKind::kCodeBlock, std::nullopt, nullptr, nullptr);
  EXPECT_EQ(code->leaf.attrs.count(std::string(kMarksKey)), 0u);
  EXPECT_EQ(code->leaf.attrs.count("textAlign"), 0u);

  BlockSnapshot with_mention = leaf;
  with_mention.text = "a" + kFffc;
  with_mention.children.push_back(block("m", "mention"));
  EXPECT_EQ(convert_block_kind(with_mention, BodyBlockKind::kCodeBlock, std::nullopt, nullptr, nullptr).error(),
            E::unsupported_rich_edit("a code block cannot carry inline atoms"));
  EXPECT_EQ(convert_block_kind(with_mention, BodyBlockKind::kHeading, std::nullopt, nullptr, nullptr)->leaf.children.size(),
            1u);

  StoredAttrs old_list{{"blockId", std::string("old")}, {"background", std::string("red")}, {"start", int64_t{4}}};
  auto bullet = convert_block_kind(leaf, BodyBlockKind::kBulletList, std::nullopt, &old_list, nullptr);
  ASSERT_TRUE(bullet);
  const BlockSnapshot& list = bullet->replacement;
  EXPECT_EQ(block_node_kind(list.attrs), "bulletList");
  EXPECT_EQ(list.attrs.count("blockId"), 0u);
  EXPECT_EQ(list.attrs.count("start"), 0u);
  EXPECT_EQ(list.attrs.at("background"), sevo_body::BlockAttrValue(std::string("red")));
  EXPECT_TRUE(is_textless_block(list.attrs));
  ASSERT_EQ(list.children.size(), 1u);
  EXPECT_EQ(block_node_kind(list.children[0].attrs), "listItem");
  EXPECT_EQ(list.children[0].children[0].id, "leaf");
  EXPECT_EQ(bullet->placement.kind_override, "bulletListItem");
  EXPECT_EQ(bullet->placement.listId, block_handle(list.id));
  EXPECT_EQ(bullet->placement.listOrdinal, 1u);

  auto quote = convert_block_kind(leaf, BodyBlockKind::kBlockquote, std::nullopt, nullptr, nullptr);
  EXPECT_EQ(block_node_kind(quote->replacement.attrs), "blockquote");
  EXPECT_EQ(quote->placement.kind_override, "blockquote");
  EXPECT_EQ(quote->placement.listId, std::nullopt);
}

TEST(BlockKindConversion, MarkRunsCoverTheText) {
  BlockSnapshot b = block("b", "");
  b.text = "a\xF0\x9F\x98\x80";
  auto runs = block_mark_spans(b);
  ASSERT_TRUE(runs);
  EXPECT_EQ(*runs, (std::vector<BodyProjectionV2Run>{{0, 3, {}}}));
  b.attrs[std::string(kMarksKey)] =
      std::string(R"([{"startUtf16":1,"lengthUtf16":2,"marks":[{"type":"textColor","value":"red"}]}])");
  runs = block_mark_spans(b);
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[1].marks, (std::vector<BodyProjectionV2RunMark>{{"textColor", "red", {{"value", "red"}}}}));
  b.attrs[std::string(kMarksKey)] = std::string("{");
  EXPECT_EQ(block_mark_spans(b).error().kind(), E::Kind::kMalformedPersistedMarks);
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat

// Block paths, text leaves and positions, subtree copies with handle remaps,
// and derived references.
#include "morva/crdt/block_paths.h"

#include <gtest/gtest.h>

#include "morva/crdt/block_queries.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;
const std::string kFffc = "\xEF\xBF\xBC";

BlockSnapshot blk(std::string id, std::string kind, std::vector<BlockSnapshot> children = {}, std::string text = {},
                  StoredAttrs attrs = {}) {
  if (!kind.empty()) attrs[std::string(kNodeKindKey)] = kind;
  return BlockSnapshot{std::move(id), std::move(text), std::move(attrs), std::move(children)};
}
BlockSnapshot textless(std::string id, std::string kind, std::vector<BlockSnapshot> children = {}) {
  return blk(std::move(id), std::move(kind), std::move(children), {}, {{std::string(kTextlessKey), true}});
}

TEST(BlockPaths, ResolveAndParents) {
  std::vector<BlockSnapshot> list{blk("A", "", {blk("a0", ""), blk("a1", "")}), blk("B", "")};
  auto along = resolve_block_path(list, {0, 1});
  ASSERT_TRUE(along);
  EXPECT_EQ((*along)[1]->id, "a1");
  EXPECT_EQ(resolve_block_path(list, {0, 2}).error(), E::invalid_rich_edit("block path is stale"));
  EXPECT_EQ(resolve_block_path(list, {}).error(), E::invalid_rich_edit("block path is empty"));
  EXPECT_EQ(*parent_id_of_path(list, {3}), std::nullopt);
  EXPECT_EQ(*parent_id_of_path(list, {0, 5}), "A");
  EXPECT_EQ(parent_id_of_path(list, {7, 0}).error(), E::invalid_rich_edit("block path is stale"));
}

TEST(BlockPaths, TextLeavesAndPositions) {
  using Path = std::vector<size_t>;
  EXPECT_EQ(text_leaf_path(blk("p", "paragraph")), Path{});
  EXPECT_EQ(text_leaf_path(textless("li", "listItem", {blk("p", "")})), (Path{0}));
  EXPECT_EQ(text_leaf_path(textless("li", "listItem", {blk("p", ""), textless("l", "bulletList", {textless("i", "listItem", {blk("q", "")})})})),
            std::nullopt);
  EXPECT_EQ(text_leaf_path(textless("c", "tableCell", {blk("p", "")})), (Path{0}));
  EXPECT_EQ(text_leaf_path(blk("p", "paragraph", {textless("m", "mention")}, kFffc)), std::nullopt);
  EXPECT_EQ(text_leaf_path(textless("q", "blockquote", {blk("p", "")})), std::nullopt);

  BlockSnapshot columns = textless("cl", "columnList", {textless("c", "column", {textless("img", "image"), blk("p", "")})});
  EXPECT_EQ(first_text_position(columns), (BodyEditorSelection{block_handle("p"), 0}));
  EXPECT_EQ(first_text_position(textless("img", "image")), std::nullopt);
  EXPECT_EQ(first_text_position(blk("s", "detailsSummary")), (BodyEditorSelection{block_handle("s"), 0}));

  std::vector<BlockSnapshot> details{textless("d", "details", {blk("s", "detailsSummary", {blk("inner", "")})})};
  ASSERT_NE(first_text_block(details), nullptr);
  EXPECT_EQ(first_text_block(details)->id, "inner");
  std::vector<BlockSnapshot> doc{blk("p", ""), textless("l", "bulletList", {textless("i", "listItem", {blk("q", "")})})};
  EXPECT_EQ(text_block_paths(doc), (std::vector<Path>{{0}, {1, 0, 0}}));
}

TEST(BlockPaths, SemanticSelectionRemaps) {
  std::vector<BlockSnapshot> list{textless("i", "listItem", {blk("p", "", {}, "hello")})};
  auto at = [&](std::vector<uint32_t> path, uint32_t offset) {
    return resolve_semantic_selection_remap(list, {"src", 0, std::move(path), offset});
  };
  EXPECT_EQ(at({0}, 3), (BodyEditorSelection{block_handle("p"), 3}));
  EXPECT_EQ(at({0}, 6), std::nullopt);
  EXPECT_EQ(at({0, 0}, 3), (BodyEditorSelection{block_handle("p"), 3}));
  EXPECT_EQ(at({0, 1}, 3), std::nullopt);
  EXPECT_EQ(resolve_semantic_selection_remap(list, {"src", 1, {}, 0}), std::nullopt);
  EXPECT_TRUE(subtree_has_handle(list[0], block_handle("p")));
  EXPECT_FALSE(subtree_has_handle(list[0], "p"));
}

TEST(SubtreeCopies, FreshIdsAndRemaps) {
  BlockSnapshot item = textless("li", "listItem", {blk("p", "", {}, "x", {{std::string(kMarksKey), std::string("[]")}})});
  std::vector<BodyStructuralHandleRemap> remaps;
  BlockSnapshot copy = copy_with_fresh_ids(item, remaps);
  ASSERT_EQ(remaps.size(), 2u);
  EXPECT_EQ(remaps[0], (BodyStructuralHandleRemap{block_handle("li"), block_handle(copy.id)}));
  EXPECT_EQ(remaps[1], (BodyStructuralHandleRemap{block_handle("p"), block_handle(copy.children[0].id)}));
  EXPECT_EQ(copy.attrs, item.attrs);
  EXPECT_EQ(copy.children[0].attrs, item.children[0].attrs);
  std::vector<BodyStructuralHandleRemap> again;
  EXPECT_NE(copy_with_fresh_ids(item, again).id, copy.id);

  BlockSnapshot refreshed = item;
  refresh_block_ids(refreshed);
  EXPECT_NE(refreshed.id, item.id);
  EXPECT_NE(refreshed.children[0].id, item.children[0].id);
  EXPECT_EQ(refreshed.children[0].text, "x");

  std::vector<BlockSnapshot> src{blk("s", "", {}, "text")}, dst{blk("d", "", {}, "text")};
  std::vector<BlockSnapshot> two{blk("x", ""), blk("y", "")};
  auto r = subtree_handle_remaps({{&src, &dst}, {&two, &dst}, {&src, &dst}});
  EXPECT_EQ(r, (std::vector<BodyStructuralHandleRemap>{{block_handle("s"), block_handle("d")},
                                                      {block_text_handle("s"), block_text_handle("d")}}));
}

TEST(SubtreeCopies, TextHandleRemaps) {
  BlockSnapshot a = blk("a", "", {blk("m", "mention", {}, {}, {{"label", std::string("x")}})}, kFffc + " word");
  BlockSnapshot b = blk("b", "", {blk("n", "mention", {}, {}, {{"label", std::string("x")}})}, kFffc + " word");
  std::vector<BodyStructuralHandleRemap> r;
  remap_text_handles(a, b, r);
  EXPECT_EQ(r, (std::vector<BodyStructuralHandleRemap>{{text_child_handle("a", 1), text_child_handle("b", 1)}}));

  BlockSnapshot parent_a = textless("pa", "blockquote", {blk("c1", ""), blk("c2", ""), blk("c3", "")});
  BlockSnapshot parent_b = textless("pb", "blockquote", {blk("d1", ""), blk("d2", "")});
  r.clear();
  remap_text_handles(parent_a, parent_b, r);
  EXPECT_TRUE(r.empty());
  remap_subtree_handles(parent_a, parent_b, r);
  EXPECT_EQ(r.size(), 4u);  // two children, each with its block and text remap
  BlockSnapshot odd = blk("o", "", {blk("m", "mention")}, kFffc + kFffc);
  r.clear();
  remap_text_handles(odd, odd, r);
  EXPECT_TRUE(r.empty());
}

TEST(DerivedReferences, TasksAndMentionsOnce) {
  BlockSnapshot body = textless("root", "taskList", {
      textless("t1", "taskItem", {blk("p", "", {blk("m1", "mention", {}, {}, {{"personPub", std::string("k1")}}),
                                                blk("m2", "mention", {}, {}, {{"pageId", std::string(" page ")},
                                                                              {"personPub", std::string("  ")}}),
                                                blk("m3", "mention", {}, {}, {{"personPub", std::string("k1")}}),
                                                blk("m4", "mention")},
                                      kFffc + kFffc + kFffc + kFffc),
                                  textless("t2", "taskItem")})});
  std::set<NoteDerivedReference> seen;
  std::vector<NoteDerivedReference> out;
  collect_derived_references(body, seen, out);
  using K = NoteDerivedReference::Kind;
  EXPECT_EQ(out, (std::vector<NoteDerivedReference>{{K::kTask, "t1"}, {K::kMention, "k1"}, {K::kMention, "page"},
                                                    {K::kTask, "t2"}}));

  EXPECT_EQ(compat_message_from_core_error(error::Error::crypto("body: link title is invalid or too long")),
            E::message("link title is invalid or too long"));
  EXPECT_EQ(compat_message_from_core_error(error::Error::crypto("other")), E::message("other"));
  EXPECT_EQ(compat_message_from_core_error(error::Error::db("locked")), E::message("database error: locked"));
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat

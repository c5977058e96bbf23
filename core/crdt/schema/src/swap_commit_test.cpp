// Structural swap commits: schema checks per parent, staleness, the sealed
// history payload, and an unchanged body on every refusal.
#include "morva/crdt/swap_commit.h"

#include <gtest/gtest.h>

#include "morva/crdt/block_conventions.h"
#include "support/json/json.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;
using sevo_body::MemBody;
using sevo_body::SiblingRangeSwap;

BlockSnapshot blk(std::string id, std::string kind = {}, std::vector<BlockSnapshot> children = {}) {
  StoredAttrs attrs;
  if (!kind.empty()) attrs[std::string(kNodeKindKey)] = kind;
  return BlockSnapshot{std::move(id), "", std::move(attrs), std::move(children)};
}

CompatResult<StructuralCommit> commit(MemBody& body, std::vector<SiblingRangeSwap> swaps) {
  return commit_structural_swaps(body, std::move(swaps), {}, std::nullopt, std::nullopt, {}, {});
}

TEST(SwapCommit, RootLevelRules) {
  MemBody body({blk("a"), blk("b")});
  const auto before = body.roots();
  EXPECT_EQ(commit(body, {{{blk("a"), blk("b")}, {}, std::nullopt, 0}}).error(), E::schema_content_mismatch("doc"));
  EXPECT_EQ(body.roots(), before);
  EXPECT_EQ(commit(body, {{{blk("b")}, {}, std::nullopt, 2}}).error(), E::invalid_rich_edit("sibling swap index is stale"));
  EXPECT_EQ(commit(body, {{{}, {blk("li", "listItem")}, std::nullopt, 2}}).error(), E::schema_content_mismatch("doc"));
  EXPECT_EQ(commit(body, {{{}, {blk("c")}, std::nullopt, 3}}).error(), E::invalid_rich_edit("sibling swap index is stale"));
  EXPECT_EQ(body.roots(), before);
  ASSERT_TRUE(commit(body, {{{}, {blk("c")}, std::nullopt, 2}}));
  ASSERT_TRUE(commit(body, {{{blk("a"), blk("b"), blk("c")}, {blk("p")}, std::nullopt, 0}}));
  EXPECT_EQ(body.roots(), (std::vector<BlockSnapshot>{blk("p")}));
}

TEST(SwapCommit, NamedParentsAndOrder) {
  MemBody body({blk("list", "bulletList", {blk("i1", "listItem", {blk("p1")}), blk("i2", "listItem", {blk("p2")})}),
                blk("cols", "columnList", {blk("c1", "column", {blk("x")}), blk("c2", "column", {blk("y")})}),
                blk("odd", "mystery", {blk("z")})});
  const auto before = body.roots();
  EXPECT_EQ(commit(body, {{{}, {blk("p")}, std::string("list"), 0}}).error(), E::schema_content_mismatch("bulletList"));
  EXPECT_EQ(commit(body, {{{}, {blk("q")}, std::string("cols"), 2}}).error(), E::schema_content_mismatch("columnList"));
  EXPECT_EQ(commit(body, {{{}, {blk("q")}, std::string("nope"), 0}}).error().kind(), E::Kind::kBody);
  EXPECT_EQ(body.roots(), before);
  // Two swaps under one parent both refer to the children before the edit.
  auto ok = commit(body, {{{}, {blk("i0", "bulletListItem", {blk("p0")})}, std::string("list"), 0},
                          {{}, {blk("i3", "listItem", {blk("p3")})}, std::string("list"), 2}});
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(body.roots()[0].children.size(), 4u);
  EXPECT_EQ(body.roots()[0].children[3].id, "i3");
  // A parent of an unknown kind is not validated.
  EXPECT_TRUE(commit(body, {{{blk("z")}, {blk("w", "listItem")}, std::string("odd"), 0}}));
}

TEST(SwapCommit, BodyRefusalsLeaveItUnchanged) {
  MemBody body({blk("a"), blk("b"), blk("c")});
  const auto before = body.roots();
  auto overlap = commit(body, {{{blk("a"), blk("b")}, {blk("x")}, std::nullopt, 0},
                               {{blk("b"), blk("c")}, {blk("y")}, std::nullopt, 1}});
  EXPECT_EQ(overlap.error().kind(), E::Kind::kBody);
  auto stale = commit(body, {{{blk("zz")}, {blk("x")}, std::nullopt, 0}});
  EXPECT_EQ(stale.error().kind(), E::Kind::kBody);
  EXPECT_EQ(body.roots(), before);
}

TEST(SwapCommit, HistoryTokenDescribesTheChange) {
  MemBody body({blk("a")});
  std::vector<BodyStructuralExternalOwnerClone> clones{{"taskView", "blockId", "o1", "n1", "s1", "d1"}};
  std::vector<BodyStructuralHandleRemap> remaps{{"s1", "d1"}, {"s2", "d2"}};
  auto done = commit_structural_swaps(body, {{{}, {blk("b")}, std::nullopt, 1}},
                                      {{std::nullopt, 1, {blk("b")}, {}}}, BodyEditorSelection{"h", 1},
                                      BodyEditorSelection{"g", 0}, remaps, clones);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->handle_remaps, remaps);
  auto text = open_structural_history_token(done->structural_history_token);
  ASSERT_TRUE(text);
  auto doc = support::json::Document::parse(*text);
  EXPECT_EQ(doc["capabilityId"].get<std::string>().size(), 32u);
  EXPECT_EQ(doc["oppositeSwaps"][0]["restore"][0]["id"], "b");
  EXPECT_EQ(doc["swaps"][0]["expected"][0]["id"], "b");
  EXPECT_EQ(doc["selection"]["handle"], "g");
  EXPECT_EQ(doc["oppositeSelection"]["handle"], "h");
  EXPECT_EQ(doc["oppositeExternalOwnerClones"]["remaps"].size(), 1u);
  EXPECT_FALSE(doc.contains("externalOwnerClones"));
  EXPECT_FALSE(doc.contains("coalescingTextHandle"));
  EXPECT_EQ(text->substr(0, 13), R"({"version":1,)");
  EXPECT_EQ(open_structural_history_token(done->structural_history_token + "x").error(),
            E::invalid_structural_history_token());
}

TEST(SwapCommit, PayloadLeavesOutEmptyCloneLists) {
  SevoStructuralHistoryPayload p;
  p.capabilityId = "c";
  p.externalOwnerClones.remaps = {{"s", "d"}};
  EXPECT_EQ(structural_history_payload_json(p),
            R"({"version":1,"capabilityId":"c","index":0,"expectedBefore":null,"expectedAfter":null,"expected":[],)"
            R"("restore":[],"externalOwnerClones":{"remaps":[{"sourceHandle":"s","destinationHandle":"d"}]}})");
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat

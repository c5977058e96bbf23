#include "sevo/handlers/diff_apply.h"

#include <gtest/gtest.h>

#include "test_doc.h"

namespace sevo {
namespace {

using testing::TestDoc;
const TreeParentId kRoot = TreeParentId::root();

ContainerID map_id(PeerID peer, Counter counter) { return ContainerID::normal(peer, counter, ContainerType::Map); }

TEST(DiffRemap, RecordAndFollow) {
  ContainerRemap remap;
  record_remap(remap, map_id(1, 1), map_id(1, 1));
  EXPECT_TRUE(remap.empty());
  TreeID untouched{9, 9};
  resolve_tree_node(untouched, remap);
  EXPECT_EQ(untouched, (TreeID{9, 9}));
  record_remap(remap, map_id(1, 1), map_id(2, 5));
  record_remap(remap, map_id(2, 5), map_id(3, 7));
  TreeID node{1, 1};
  resolve_tree_node(node, remap);
  EXPECT_EQ(node, (TreeID{3, 7}));
  resolve_tree_node(untouched, remap);
  EXPECT_EQ(untouched, (TreeID{9, 9}));
  // A table that loops does not hang the resolution.
  record_remap(remap, map_id(3, 7), map_id(1, 1));
  TreeID looping{1, 1};
  resolve_tree_node(looping, remap);
}

TEST(DiffRemap, MapChildrenAreCreatedAnewOrReachedByTheirMergeableId) {
  TestDoc d;
  MapHandler m = d.map("m");
  ContainerRemap remap;
  ContainerID old_text = ContainerID::normal(77, 3, ContainerType::Text);
  ASSERT_TRUE(map_child_for_diff(m, "body", old_text, remap));
  ContainerID created = ContainerID::normal(1, 0, ContainerType::Text);
  EXPECT_EQ(m.get("body"), SevoValue(created));
  EXPECT_EQ(remap.at(old_text), created);

  ContainerID mergeable = ContainerID::new_mergeable(m.id(), "list", ContainerType::List);
  Counter before = d.recorded();
  ASSERT_TRUE(map_child_for_diff(m, "list", mergeable, remap));
  EXPECT_EQ(d.recorded() - before, 1);  // the marker only
  EXPECT_EQ(m.get("list"), SevoValue(mergeable));
  EXPECT_FALSE(remap.count(mergeable));

  EXPECT_FALSE(map_child_for_diff(m, "u", ContainerID::normal(1, 1, ContainerType::unknown(9)), remap));
}

struct MovableApplyDelta : ::testing::Test {
  TestDoc d;
  MovableListHandler l = d.movable_list("ml");
  ContainerID c = ContainerID::root("unset", ContainerType::Map);

  void SetUp() override {
    ASSERT_TRUE(l.push(SevoValue("x")));
    auto child = d.in_txn([&](Transaction& txn) { return l.insert_container_with_txn(txn, 1, Handler(MapHandler::new_detached())); });
    ASSERT_TRUE(child);
    c = child->id();
    ASSERT_TRUE(child->as<MapHandler>()->insert("k", SevoValue(1)));
    ASSERT_TRUE(l.push(SevoValue("y")));
  }
};

ValueOrHandler id_item(const ContainerID& id) { return ValueOrHandler(SevoValue(id)); }

TEST_F(MovableApplyDelta, ADeletedAndReinsertedChildIsMoved) {
  ContainerRemap remap;
  ListDiff delta = ListDiffBuilder().insert(ListDiffRun{id_item(c)}).retain(1).delete_(1).build();
  Counter before = d.recorded();
  ASSERT_TRUE(l.apply_delta(delta, remap));
  EXPECT_EQ(d.recorded() - before, 1);
  EXPECT_EQ(l.get_value(), SevoValue(std::vector<SevoValue>{SevoValue(c), SevoValue("x"), SevoValue("y")}));
  EXPECT_TRUE(remap.empty());
  EXPECT_EQ(l.get_child_handler(0)->as<MapHandler>()->get("k"), SevoValue(1));
}

TEST_F(MovableApplyDelta, MovingToTheEndRecordsNoDeletion) {
  ContainerRemap remap;
  ListDiff delta = ListDiffBuilder().retain(1).delete_(1).retain(1).insert(ListDiffRun{id_item(c)}).build();
  Counter before = d.recorded();
  ASSERT_TRUE(l.apply_delta(delta, remap));
  EXPECT_EQ(d.recorded() - before, 1);
  EXPECT_EQ(l.get_value(), SevoValue(std::vector<SevoValue>{SevoValue("x"), SevoValue("y"), SevoValue(c)}));
}

TEST_F(MovableApplyDelta, UnknownChildrenAreCreatedAndRemapped) {
  ContainerRemap remap;
  ContainerID gone = ContainerID::normal(42, 1, ContainerType::Text);
  ASSERT_TRUE(l.apply_delta(ListDiffBuilder().retain(3).insert(ListDiffRun{id_item(gone)}).build(), remap));
  ASSERT_TRUE(remap.count(gone));
  ContainerID fresh = remap.at(gone);
  EXPECT_EQ(fresh.container_type(), ContainerType::Text);
  EXPECT_EQ(l.get(3), SevoValue(fresh));
  // The old id now resolves to the new container, which is moved, not copied.
  ASSERT_TRUE(l.apply_delta(ListDiffBuilder().insert(ListDiffRun{id_item(gone)}).retain(3).delete_(1).build(), remap));
  EXPECT_EQ(l.get(0), SevoValue(fresh));
  EXPECT_EQ(l.len(), 4u);
}

TEST_F(MovableApplyDelta, BoundsAndPlainDeletions) {
  ContainerRemap remap;
  auto r = l.apply_delta(ListDiffBuilder().retain(2).delete_(2).build(), remap);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Index out of bound. The given pos is 4, but the length is 3. apply_delta");
  EXPECT_EQ(l.len(), 3u);
  ASSERT_TRUE(l.apply_delta(ListDiffBuilder().delete_(2).build(), remap));
  EXPECT_EQ(l.get_value(), SevoValue(std::vector<SevoValue>{SevoValue("y")}));
  ASSERT_TRUE(l.apply_delta(ListDiffBuilder().insert(ListDiffRun{ValueOrHandler(SevoValue(5))}).build(), remap));
  EXPECT_EQ(l.get(0), SevoValue(5));
}

TEST(TreeDiff, CreateAndMoveItemsKeepTheirIdsAndPositions) {
  TestDoc d;
  TreeHandler t = d.tree("t");
  auto a = t.create(kRoot);
  auto b = t.create(kRoot);
  ASSERT_TRUE(a && b);
  FractionalIndex pos_a = *t.get_position_by_tree_id(*a);
  FractionalIndex pos_b = *t.get_position_by_tree_id(*b);
  EXPECT_EQ(t.create_for_diff(kRoot, pos_a, *a), false);
  EXPECT_EQ(t.move_for_diff(kRoot, pos_a, *a), false);

  ASSERT_TRUE(t.get_meta(*b)->insert("name", SevoValue("B")));
  ASSERT_TRUE(t.delete_(*b));
  EXPECT_EQ(t.create_for_diff(kRoot, pos_b, *b), true);
  EXPECT_EQ(t.roots(), (std::vector<TreeID>{*a, *b}));
  EXPECT_EQ(t.get_meta(*b)->get("name"), SevoValue("B"));

  // A create of a node living under another live parent becomes a move.
  EXPECT_EQ(t.create_for_diff(TreeParentId::node(*a), FractionalIndex(), *b), true);
  EXPECT_EQ(t.get_node_parent(*b), TreeParentId::node(*a));
  // Items under a deleted parent are skipped.
  auto c = t.create(kRoot);
  ASSERT_TRUE(c);
  ASSERT_TRUE(t.delete_(*a));
  EXPECT_EQ(t.move_for_diff(TreeParentId::node(*a), FractionalIndex(), *c), false);
  EXPECT_EQ(t.create_for_diff(TreeParentId::node(*b), FractionalIndex(), TreeID{1, 999}), false);
  EXPECT_EQ(t.index_for_position(TreeParentId::node(TreeID{5, 5}), FractionalIndex(), IdLp{1, 1}), std::nullopt);
}

}  // namespace
}  // namespace sevo

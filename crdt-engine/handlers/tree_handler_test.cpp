#include "sevo/handlers/tree_handler.h"

#include <gtest/gtest.h>

#include <limits>

#include "sevo/handlers/handler.h"
#include "test_doc.h"

namespace sevo {
namespace {

using testing::TestDoc;
constexpr PeerID kMaxPeer = std::numeric_limits<PeerID>::max();
const TreeParentId kRoot = TreeParentId::root();

SevoTreeError tree_error_of(const SevoError& e) { return *e.tree(); }

TEST(TreeHandler, CreateMoveAndSiblingOrder) {
  TestDoc d;
  TreeHandler t = d.tree("t");
  EXPECT_TRUE(t.is_fractional_index_enabled());
  auto a = t.create(kRoot);
  auto b = t.create(kRoot);
  auto c = t.create(kRoot);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, (TreeID{1, 0}));
  EXPECT_EQ(t.roots(), (std::vector<TreeID>{*a, *b, *c}));
  EXPECT_LT(*t.get_position_by_tree_id(*a), *t.get_position_by_tree_id(*b));

  ASSERT_TRUE(t.mov_before(*c, *a));
  EXPECT_EQ(t.roots(), (std::vector<TreeID>{*c, *a, *b}));
  ASSERT_TRUE(t.mov_after(*c, *b));
  EXPECT_EQ(t.roots(), (std::vector<TreeID>{*a, *b, *c}));
  Counter before = d.recorded();
  ASSERT_TRUE(t.mov_before(*a, *b));  // already there
  ASSERT_TRUE(t.mov(*c, kRoot));      // already last
  ASSERT_TRUE(t.move_to(*b, kRoot, 1));
  EXPECT_EQ(d.recorded(), before);

  ASSERT_TRUE(t.mov(*b, TreeParentId::node(*a)));
  EXPECT_EQ(t.children(TreeParentId::node(*a)), (std::vector<TreeID>{*b}));
  EXPECT_TRUE(t.is_parent(*b, TreeParentId::node(*a)));
  EXPECT_EQ(t.get_last_move_id(*b), (ID{1, static_cast<Counter>(d.recorded() - 1)}));
}

TEST(TreeHandler, EditErrors) {
  TestDoc d;
  TreeHandler t = d.tree("t");
  auto a = t.create(kRoot);
  auto b = t.create(TreeParentId::node(*a));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(tree_error_of(t.create(TreeParentId::deleted()).error()).kind(), SevoTreeError::Kind::InvalidParent);
  EXPECT_EQ(tree_error_of(t.create_at(kRoot, 2).error()), SevoTreeError::index_out_of_bound(1, 2));
  auto cycle = t.mov(*a, TreeParentId::node(*b));
  ASSERT_FALSE(cycle);
  EXPECT_EQ(tree_error_of(cycle.error()).kind(), SevoTreeError::Kind::CyclicMoveError);
  EXPECT_EQ(t.children(TreeParentId::node(*a)), (std::vector<TreeID>{*b}));
  EXPECT_EQ(tree_error_of(t.move_to(*b, TreeParentId::unexist(), 0).error()).kind(),
            SevoTreeError::Kind::InvalidParent);
  auto missing = t.mov(*a, TreeParentId::node(TreeID{9, 9}));
  EXPECT_EQ(tree_error_of(missing.error()), SevoTreeError::tree_node_parent_not_found(TreeID{9, 9}));

  ASSERT_TRUE(t.delete_(*a));
  EXPECT_EQ(tree_error_of(t.delete_(*a).error()), SevoTreeError::tree_node_deleted_or_not_exist(*a));
  EXPECT_TRUE(t.get_meta(*a));
  EXPECT_EQ(t.is_node_deleted(*b), true);
  EXPECT_EQ(tree_error_of(t.is_node_deleted(TreeID{5, 5}).error()), SevoTreeError::tree_node_not_exist(TreeID{5, 5}));
  EXPECT_EQ(t.get_child_at(TreeParentId::deleted(), 0), std::nullopt);
  EXPECT_EQ(t.children_num(TreeParentId::deleted()), 1u);
  EXPECT_EQ(t.get_index_by_tree_id(*a), std::nullopt);
  EXPECT_TRUE(t.contains(*a));
  EXPECT_TRUE(t.is_empty());

  t.disable_fractional_index();
  EXPECT_FALSE(t.is_fractional_index_enabled());
  EXPECT_EQ(tree_error_of(t.create_at(kRoot, 0).error()).kind(), SevoTreeError::Kind::FractionalIndexNotEnabled);
  auto plain = t.create(kRoot);
  ASSERT_TRUE(plain);
  EXPECT_EQ(t.get_position_by_tree_id(*plain), FractionalIndex());
}

TEST(TreeHandler, EqualKeysAreRespaced) {
  TestDoc d;
  TreeHandler t = d.tree("t");
  t.disable_fractional_index();
  auto a = t.create(kRoot);
  auto b = t.create(kRoot);  // both with the default key
  t.enable_fractional_index(0);
  auto c = t.create_at(kRoot, 2);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(t.roots(), (std::vector<TreeID>{*a, *b, *c}));
  auto n = t.create_at(kRoot, 1);
  ASSERT_TRUE(n);
  EXPECT_EQ(t.roots(), (std::vector<TreeID>{*a, *n, *b, *c}));
  std::vector<FractionalIndex> keys;
  for (TreeID id : t.roots()) keys.push_back(*t.get_position_by_tree_id(id));
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
}

TEST(TreeHandler, JitterAddsRandomBytesAfterTheKey) {
  TestDoc d;
  TreeHandler t = d.tree("t");
  t.enable_fractional_index(3);
  auto a = t.create(kRoot);
  auto b = t.create(kRoot);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(t.get_position_by_tree_id(*a)->bytes().size(), 4u);
  support::Bytes kb = t.get_position_by_tree_id(*b)->bytes();
  ASSERT_GE(kb.size(), 4u);
  EXPECT_EQ(kb[kb.size() - 4], 0x80);
}

TEST(TreeHandler, ClearDeletesParentsBeforeChildren) {
  TestDoc d;
  TreeHandler t = d.tree("t");
  auto a = t.create(kRoot);
  auto b = t.create(TreeParentId::node(*a));
  ASSERT_TRUE(a && b);
  Counter before = d.recorded();
  ASSERT_TRUE(t.clear());
  EXPECT_EQ(d.recorded() - before, 2);
  EXPECT_TRUE(t.roots().empty());
}

TEST(TreeHandler, DetachedTreeValuesAndEdits) {
  TreeHandler t = TreeHandler::new_detached();
  EXPECT_EQ(t.next_tree_id(), (TreeID{kMaxPeer, 0}));
  EXPECT_EQ(t.get_value(), SevoValue(std::vector<SevoValue>{}));
  auto a = t.create(kRoot);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (TreeID{kMaxPeer, 0}));
  SevoValue one = SevoValue(std::vector<SevoValue>{SevoValue::map_from({{"id", SevoValue("0@18446744073709551615")},
                                                                         {"parent", SevoValue()},
                                                                         {"meta", SevoValue("UnResolved")},
                                                                         {"index", SevoValue(int64_t{0})}})});
  EXPECT_EQ(t.get_value(), one);
  auto deep = t.get_deep_value();
  EXPECT_EQ((*deep.as_list())->at(0)["meta"], SevoValue(ValueMap{}));

  auto b = t.create(TreeParentId::node(*a));
  ASSERT_TRUE(b);
  EXPECT_EQ(tree_error_of(t.mov(*a, TreeParentId::node(*b)).error()).kind(), SevoTreeError::Kind::CyclicMoveError);
  ASSERT_TRUE(t.delete_(*a));
  EXPECT_EQ(tree_error_of(t.delete_(*a).error()), SevoTreeError::tree_node_not_exist(*a));
  EXPECT_TRUE(t.contains(*b));
  EXPECT_EQ(t.get_value(), SevoValue(std::vector<SevoValue>{}));
  ASSERT_TRUE(t.clear());
  EXPECT_EQ(*t.create(kRoot), (TreeID{kMaxPeer, 2}));
  EXPECT_EQ(t.get_last_move_id(*b), std::nullopt);
  TestDoc d;
  EXPECT_EQ(d.in_txn([&](Transaction& txn) { return t.create_with_txn(txn, kRoot, 0, UnconfiguredPolicy::Generate); })
                .error(),
            SevoError::misuse_detached_container("inner_state"));
}

TEST(TreeHandler, AttachReplaysDetachedBreadthFirstAndCopiesDepthFirst) {
  TreeHandler t = TreeHandler::new_detached();
  auto a = t.create(kRoot);
  auto bb = t.create(TreeParentId::node(*a));
  auto cc = t.create(TreeParentId::node(*a));
  auto dd = t.create(kRoot);
  ASSERT_TRUE(a && bb && cc && dd);
  ASSERT_TRUE(t.get_meta(*bb)->insert("name", SevoValue("B")));

  TestDoc d(5);
  auto attached = d.map("m").insert_container("tree", Handler(t));
  ASSERT_TRUE(attached);
  const TreeHandler& at = *attached->as<TreeHandler>();
  // Map insert at 0, then A, D, B (and B's one metadata key), C.
  std::vector<TreeID> roots = at.roots();
  ASSERT_EQ(roots, (std::vector<TreeID>{TreeID{5, 1}, TreeID{5, 2}}));
  auto kids = at.children(TreeParentId::node(roots[0]));
  ASSERT_EQ(kids, (std::vector<TreeID>{TreeID{5, 3}, TreeID{5, 5}}));
  EXPECT_EQ(at.get_meta(TreeID{5, 3})->get("name"), SevoValue("B"));
  EXPECT_EQ(t.get_attached()->id(), at.id());

  // Copying the attached tree goes depth first: A, B, C, D.
  Counter next = [&] {
    auto lock = d.doc->lock_txn();
    return d.doc->txn_slot(lock)->next_counter();
  }();
  auto copy = d.map("m").insert_container("copy", *attached);
  ASSERT_TRUE(copy);
  const TreeHandler& ct = *copy->as<TreeHandler>();
  ASSERT_EQ(ct.roots().size(), 2u);
  TreeID new_a = ct.roots()[0];
  EXPECT_EQ(new_a, (TreeID{5, next + 1}));
  auto new_kids = ct.children(TreeParentId::node(new_a));
  ASSERT_TRUE(new_kids);
  EXPECT_EQ(new_kids->at(0), (TreeID{5, next + 2}));
  EXPECT_EQ(ct.get_meta(new_kids->at(0))->get("name"), SevoValue("B"));
  EXPECT_EQ(new_kids->at(1), (TreeID{5, next + 4}));
  EXPECT_EQ(ct.roots()[1].counter, next + 5);
}

}  // namespace
}  // namespace sevo

#include "sevo/change_store/ancestor_order.h"

#include <gtest/gtest.h>

#include <queue>

#include "sevo/change_store/tree_child_cache.h"

namespace sevo {
namespace {

TEST(AncestorOrder, GreatestLastLamportFirstThenGreaterPeer) {
  struct Case {
    PendingOrderKey a, b;
    std::strong_ordering want;
  } cases[] = {
      {{1, 7, 1}, {2, 5, 3}, std::strong_ordering::less},     // both end at 7: the peer decides
      {{9, 7, 1}, {2, 5, 3}, std::strong_ordering::greater},
      {{9, 8, 1}, {1, 1, 3}, std::strong_ordering::greater},  // last Lamport 8 against 3
      {{4, 5, 2}, {4, 6, 1}, std::strong_ordering::equal},
      {{1, 0xFFFFFFFF, 2}, {1, 3, 1}, std::strong_ordering::less},  // the sum wraps to 1
  };
  for (const auto& c : cases) EXPECT_EQ(c.a <=> c.b, c.want) << c.a.peer << " " << c.a.lamport;
  std::priority_queue<PendingOrderKey> heap;
  for (auto k : {PendingOrderKey{1, 7, 1}, PendingOrderKey{3, 5, 3}, PendingOrderKey{2, 1, 2}}) heap.push(k);
  EXPECT_EQ(heap.top().peer, 3u);
}

TEST(TreeChildCache, MoveChild) {
  TreeID a{1, 1}, b{1, 2}, n{2, 0};
  TreeParentToChildrenCache cache;
  ASSERT_TRUE(cache.move_child(a, TreeParent::unexist(), TreeParent::root()));
  ASSERT_TRUE(cache.move_child(b, TreeParent::unexist(), TreeParent::node(n)));
  EXPECT_EQ(cache.children(TreeParent::root())->count(a), 1u);
  // The old parent named is wrong, but another set holds the target: it moves from there.
  ASSERT_TRUE(cache.move_child(b, TreeParent::root(), TreeParent::deleted()));
  EXPECT_EQ(cache.children(TreeParent::node(n))->count(b), 0u);
  EXPECT_EQ(cache.children(TreeParent::deleted())->count(b), 1u);
  EXPECT_EQ(cache.children(TreeParent::root())->count(a), 1u);

  auto missing = cache.move_child(TreeID{9, 9}, TreeParent::root(), TreeParent::node(n));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind(
                "Unknown Error (target TreeID { peer: 9, counter: 9 } should be present in TreeParentToChildrenCache "
                "before moving from Root to Node(TreeID { peer: 2, counter: 0 }) at ",
                0),
            0u)
      << missing.error().message();
}

}  // namespace
}  // namespace sevo

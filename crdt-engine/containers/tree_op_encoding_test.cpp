#include "sevo/containers/tree_op_encoding.h"

#include <gtest/gtest.h>

#include "sevo/change_store/tree_child_cache.h"

namespace sevo {
namespace {

TEST(TreeOpEncodingTest, TargetsParentsAndPositionsBecomeRegisterIndices) {
  using K = TreeOpData::Kind;
  TreeMoveRegisters reg;
  const support::Bytes pos_a{0x80};
  const support::Bytes pos_b{0x80, 0x40};
  struct Case {
    TreeOpData op;
    EncodedTreeMove expected;
  };
  // Each case registers onto what the earlier ones left.
  const Case cases[] = {
      // A top-level create: no parent, first node and first position.
      {{K::kCreate, TreeID{7, 0}, std::nullopt, pos_a}, {0, true, 0, 0}},
      // A child of that node: the parent is found, not registered again.
      {{K::kCreate, TreeID{9, 3}, TreeID{7, 0}, pos_b}, {1, false, 0, 1}},
      // A move reusing a known position.
      {{K::kMove, TreeID{9, 3}, std::nullopt, pos_a}, {1, true, 0, 0}},
      // A deletion: parent is the deleted root, no position.
      {{K::kDelete, TreeID{7, 0}, std::nullopt, {}}, {0, false, 2, 0}},
  };
  for (const Case& c : cases) {
    EncodedTreeMove m = encode_tree_op(reg, c.op);
    EXPECT_EQ(m.target_idx, c.expected.target_idx);
    EXPECT_EQ(m.is_parent_null, c.expected.is_parent_null);
    EXPECT_EQ(m.parent_idx, c.expected.parent_idx);
    EXPECT_EQ(m.position, c.expected.position);
  }
  EXPECT_EQ(reg.peers.values(), (std::vector<PeerID>{7, 9, kDeletedTreeRoot.peer}));
  EXPECT_EQ(reg.tree_ids.values(),
            (std::vector<std::pair<uint64_t, int32_t>>{{0, 0}, {1, 3}, {2, kDeletedTreeRoot.counter}}));
  EXPECT_EQ(reg.positions.values(), (std::vector<support::Bytes>{pos_a, pos_b}));
}

}  // namespace
}  // namespace sevo

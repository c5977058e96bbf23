#include "sevo/change_store/merged_change_iter.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

// A block of `n` one-op changes of `peer` from `counter`, Lamport numbers
// starting at `lamport` and stepping by `step`.
SharedBlock block(PeerID peer, Counter counter, Lamport lamport, int n, Lamport step = 1) {
  auto make = [&](int i) {
    Change c;
    c.id = ID{peer, counter + i};
    c.lamport = lamport + static_cast<Lamport>(i) * step;
    c.ops = {Op{counter + i, ContainerIdx{}, InnerContent{MapSet{"k", SevoValue(i)}}}};
    return c;
  };
  ChangesBlock b = ChangesBlock::new_block(make(0), 8);
  for (int i = 1; i < n; ++i) EXPECT_FALSE(b.push_change(make(i), 8, -1));
  return std::make_shared<ChangesBlock>(std::move(b));
}

std::vector<ID> drain(MergedChangeIter& it) {
  std::vector<ID> out;
  while (auto c = it.next()) out.push_back((*c)->id);
  return out;
}

TEST(PeerChangesIter, WalksNewestFirstAcrossBlocksAndStopsAtTheBound) {
  PeerChangesIter it({block(1, 0, 0, 3), block(1, 3, 3, 2)}, 1, 1);
  std::vector<ID> got;
  while (auto c = it.next()) got.push_back((*c)->id);
  EXPECT_EQ(got, (std::vector<ID>{ID{1, 4}, ID{1, 3}, ID{1, 2}, ID{1, 1}}));
  EXPECT_FALSE(it.next());  // the change below the bound stays
  EXPECT_EQ(it.current_lamport(), 0u);
}

TEST(MergedChangeIter, GoesOnWithOtherPeersWhenOneRangeEnds) {
  // Peer 1's range ends early (bound 2) while its next change would still
  // have the highest Lamport number; peer 2 must still be walked.
  std::vector<PeerChangesIter> peers;
  peers.emplace_back(std::deque{block(1, 0, 10, 4, 10)}, 3, 2);  // Lamports 10, 20, 30, 40
  peers.emplace_back(std::deque{block(2, 0, 5, 3)}, 2, 0);        // Lamports 5, 6, 7
  MergedChangeIter it(std::move(peers));
  EXPECT_EQ(drain(it), (std::vector<ID>{ID{1, 3}, ID{1, 2}, ID{2, 2}, ID{2, 1}, ID{2, 0}}));
}

}  // namespace
}  // namespace sevo

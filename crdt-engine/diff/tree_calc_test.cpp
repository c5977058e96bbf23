#include "sevo/diff/tree_calc.h"

#include <gtest/gtest.h>

#include "sevo/containers/tree_state.h"
#include "sevo/diff/diff_calc.h"
#include "test_support.h"

namespace sevo {
namespace {

const ContainerID kTree = ContainerID::root("tree", ContainerType::Tree);

RawOpContent tree_op(TreeOpData::Kind kind, TreeID target, std::optional<TreeID> parent, uint8_t position = 0x80) {
  support::Bytes pos;
  if (kind != TreeOpData::Kind::kDelete) pos.push_back(position);
  return RawOpContent{std::make_shared<const TreeOpData>(TreeOpData{kind, target, parent, pos})};
}

// Commits one tree op as its own change; answers the node id a create makes.
TreeID commit(OpLog& log, PeerID peer, TreeOpData::Kind kind, std::optional<TreeID> target,
              std::optional<TreeID> parent) {
  const ID next = log.next_id(peer);
  const TreeID id = target.value_or(TreeID{next.peer, next.counter});
  testing::commit_ops(log, peer, {{kTree, tree_op(kind, id, parent)}});
  return id;
}

std::vector<Change> all_changes(const OpLog& oplog) {
  std::vector<Change> out;
  oplog.change_store().visit_all_changes([&](const Change& c) { out.push_back(c); });
  return out;
}

// A replica's tree state, kept up to date by diffs as the document does.
struct Replica {
  Replica(const SharedArena& arena, std::shared_ptr<testing::TestDoc> d)
      : log(arena.share(), Configure()), doc(std::move(d)), state(arena.register_container(kTree), 0) {}

  void catch_up() {
    auto r = calc.calc_diff_internal(log, cache, vv, frontiers, log.dag().vv(), log.dag().frontiers());
    ASSERT_TRUE(r.has_value()) << r.error();
    for (const CalcContainerDiff& d : r->first) {
      if (d.idx != state.container_idx() || !d.diff) continue;
      ASSERT_TRUE(state.validate_diff(*d.diff).has_value());
      ASSERT_TRUE(state.apply_diff(*d.diff, ApplyContext{doc, d.mode}).has_value());
    }
    vv = log.dag().vv();
    frontiers = log.dag().frontiers();
  }

  OpLog log;
  std::shared_ptr<testing::TestDoc> doc;
  TreeState state;
  DiffCalculator calc{DiffCalculator::RetainMode::Reusable};
  DiffHistoryCache cache;
  VersionVector vv;
  Frontiers frontiers;
};

// A replica with a long local history imports a merge of two concurrent
// peers whose ops all carry smaller Lamport numbers than its own latest
// one. Every imported op lies below the common ancestor's Lamport number;
// a diff that only walks from there on leaves those nodes out.
TEST(TreeCheckoutDiffTest, ImportedOpsBelowTheLocalLamportNumbersAreApplied) {
  SharedArena arena;
  auto doc = std::make_shared<testing::TestDoc>(arena);
  using K = TreeOpData::Kind;

  Replica a(arena, doc);
  const TreeID a0 = commit(a.log, 1, K::kCreate, {}, {});
  a.catch_up();
  const TreeID a1 = commit(a.log, 1, K::kCreate, {}, {});
  a.catch_up();
  commit(a.log, 1, K::kMove, a1, a0);
  a.catch_up();
  const TreeID a3 = commit(a.log, 1, K::kCreate, {}, a1);
  a.catch_up();
  commit(a.log, 1, K::kMove, a3, std::nullopt);
  a.catch_up();

  OpLog b(arena.share(), Configure());
  OpLog c(arena.share(), Configure());
  const TreeID b0 = commit(b, 2, K::kCreate, {}, {});
  const TreeID c0 = commit(c, 3, K::kCreate, {}, {});
  ASSERT_TRUE(apply_decoded_changes_to_oplog(b, all_changes(c)));
  commit(b, 2, K::kMove, c0, b0);  // b1: merges b0 and c0

  ASSERT_TRUE(apply_decoded_changes_to_oplog(a.log, all_changes(b)));
  a.catch_up();

  Replica fresh(arena, doc);
  ASSERT_TRUE(apply_decoded_changes_to_oplog(fresh.log, all_changes(a.log)));
  fresh.catch_up();

  EXPECT_EQ(testing::show_tree(a.state), testing::show_tree(fresh.state));
  EXPECT_EQ(a.state.parent(c0), TreeParentId::node(b0));
  EXPECT_EQ(a.state.parent(b0), TreeParentId::root());

  // Checking out back to the local history removes the imported nodes again.
  const VersionVector local{{1, 5}};
  auto back = a.calc.calc_diff_internal(a.log, a.cache, a.vv, a.frontiers, local, Frontiers{ID{1, 4}});
  ASSERT_TRUE(back.has_value());
  for (const CalcContainerDiff& d : back->first) {
    if (d.idx == a.state.container_idx() && d.diff) {
      ASSERT_TRUE(a.state.apply_diff(*d.diff, ApplyContext{doc, d.mode}).has_value());
    }
  }
  EXPECT_FALSE(a.state.contains(b0));
  EXPECT_FALSE(a.state.contains(c0));
  EXPECT_TRUE(a.state.contains(a3));
}

// Creating a node under one that no op has made yet takes effect (remote
// data may do so), which lets a chain of creates close a loop of any
// length. Walks over such a loop answer an error instead of running on.
TEST(TreeCheckoutDiffTest, LoopsOfParentsAreErrors) {
  for (size_t length : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(length);
    TreeCacheForDiff cache;
    std::vector<TreeID> nodes;
    for (size_t i = 0; i < length; ++i) nodes.push_back(TreeID{9, static_cast<Counter>(i)});
    for (size_t i = 0; i < length; ++i) {
      const TreeID target = nodes[i];
      const TreeID parent = nodes[(i + 1) % length];
      auto op = std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kCreate, target, parent, {0x80}});
      const auto applied = cache.apply_op(TreeMove{op, IdFull{9, static_cast<Lamport>(i), target.counter}, false});
      ASSERT_TRUE(applied.has_value());
    }
    EXPECT_FALSE(cache.is_parent_deleted(TreeParentId::node(nodes[0])).has_value());
    if (length > 1) {
      // A node the cache knows, asked about a parent inside the loop.
      auto op = std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kCreate, TreeID{7, 0}, std::nullopt, {0x80}});
      ASSERT_TRUE(cache.apply_op(TreeMove{op, IdFull{7, 100, 0}, false}).has_value());
      EXPECT_FALSE(cache.is_ancestor_of(TreeID{7, 0}, TreeParentId::node(nodes[0])).has_value());
    }
  }
}

// Concurrent moves of two nodes under each other: the one ordered second
// by (Lamport, peer) has no effect, on whichever path the diff is taken.
TEST(TreeCheckoutDiffTest, ConcurrentMovesIntoEachOtherKeepTheFirst) {
  SharedArena arena;
  auto doc = std::make_shared<testing::TestDoc>(arena);
  using K = TreeOpData::Kind;
  Replica x(arena, doc);
  const TreeID n = commit(x.log, 1, K::kCreate, {}, {});
  const TreeID m = commit(x.log, 1, K::kCreate, {}, {});
  OpLog y(arena.share(), Configure());
  ASSERT_TRUE(apply_decoded_changes_to_oplog(y, all_changes(x.log)));
  commit(x.log, 1, K::kMove, n, m);  // Lamport 2, peer 1
  commit(y, 2, K::kMove, m, n);      // Lamport 2, peer 2: ordered second, would close a loop
  x.catch_up();
  ASSERT_TRUE(apply_decoded_changes_to_oplog(x.log, all_changes(y)));
  x.catch_up();
  EXPECT_EQ(x.state.parent(n), TreeParentId::node(m));
  EXPECT_EQ(x.state.parent(m), TreeParentId::root());
}

}  // namespace
}  // namespace sevo

#include "sevo/versions/dag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "sevo/versions/test_dag.h"

namespace sevo {
namespace {

using testing::TestDag;
constexpr PeerID kP = 1, kQ = 2;

TEST(OrdIdSpan, OrdersByLastLamportThenPeerThenShorterFirst) {
  OrdIdSpan a{ID{kP, 0}, 0, 5, {}};
  OrdIdSpan b{ID{kP, 2}, 2, 3, {}};  // same peer, same end
  EXPECT_GT(b, a);
  OrdIdSpan c{ID{kQ, 0}, 4, 1, {}};
  EXPECT_GT(c, a);
}

TEST(CommonAncestor, TableOfSmallHistories) {
  TestDag dag;
  ID p9 = dag.add(kP, 10, {});                  // p 0..9
  ID q3 = dag.add(kQ, 4, Frontiers(ID{kP, 9}));  // q 0..3 after p9
  ID r1 = dag.add(3, 2, Frontiers(p9));          // concurrent with q
  ID m = dag.add(4, 1, Frontiers{q3, r1});       // a merge
  struct Case {
    Frontiers a, b;
    Frontiers want;
    DiffStrategy strategy;
  };
  const Case cases[] = {
      {Frontiers(ID{kP, 5}), {}, {}, DiffStrategy::kCheckout},
      {{}, Frontiers(q3), {}, DiffStrategy::kLinear},
      {{}, Frontiers(m), {}, DiffStrategy::kImportGreaterUpdates},
      {Frontiers(ID{kP, 5}), Frontiers(ID{kP, 9}), Frontiers(ID{kP, 5}), DiffStrategy::kLinear},
      {Frontiers(ID{kP, 9}), Frontiers(ID{kP, 5}), Frontiers(ID{kP, 5}), DiffStrategy::kCheckout},
      {Frontiers(q3), Frontiers(r1), Frontiers(p9), DiffStrategy::kCheckout},
      {Frontiers(p9), Frontiers(q3), Frontiers(p9), DiffStrategy::kImportGreaterUpdates},
  };
  for (const auto& c : cases) {
    auto got = common_ancestor_search(dag, c.a, c.b);
    EXPECT_EQ(got.ancestors, c.want);
    EXPECT_EQ(got.strategy, c.strategy);
  }
}

TEST(CommonAncestor, MatchesBruteForceOnRandomGraphs) {
  std::mt19937 rng(5);
  int exact = 0, total = 0;
  for (int iter = 0; iter < 400; ++iter) {
    TestDag dag = testing::random_dag(rng, 1 + iter % 5, 25);
    // Versions as the engine keeps them: ids that do not reach each other.
    Frontiers a = *shrink_frontiers(testing::random_frontiers(rng, dag, 3), dag);
    Frontiers b = *shrink_frontiers(testing::random_frontiers(rng, dag, 3), dag);
    if (b.empty()) continue;
    auto got = common_ancestor_search(dag, a, b);
    auto anc_a = dag.ancestors(a), anc_b = dag.ancestors(b);
    std::set<ID> common;
    std::set_intersection(anc_a.begin(), anc_a.end(), anc_b.begin(), anc_b.end(),
                          std::inserter(common, common.end()));
    std::set<ID> gca = dag.maximal(common);
    auto ids = got.ancestors.to_vec();
    std::set<ID> got_set(ids.begin(), ids.end());
    // Every answer is a set of common ancestors that do not reach each other;
    // the fallback walk may answer an older one than the greatest, and then
    // only with a full checkout.
    for (ID id : got_set) ASSERT_TRUE(common.count(id)) << "iteration " << iter;
    ASSERT_EQ(dag.maximal(dag.ancestors(got.ancestors)), got_set) << "iteration " << iter;
    if (got_set == gca) ++exact;
    if (got_set != gca) {
      ASSERT_EQ(got.strategy, DiffStrategy::kCheckout) << "iteration " << iter;
    }
    bool a_in_b = std::includes(anc_b.begin(), anc_b.end(), anc_a.begin(), anc_a.end());
    if (got.strategy == DiffStrategy::kLinear || got.strategy == DiffStrategy::kImportGreaterUpdates) {
      ASSERT_TRUE(a_in_b) << "iteration " << iter;
    }
    ++total;
    // frontiers_include_all against the closure.
    std::vector<ID> targets = testing::random_frontiers(rng, dag, 3).to_vec();
    bool want_all = std::all_of(targets.begin(), targets.end(), [&](ID t) { return anc_a.count(t) != 0; });
    ASSERT_EQ(frontiers_include_all(dag, a, targets), want_all) << "iteration " << iter;
  }
  // Criss-cross histories may end in the fallback walk; the greatest
  // ancestors themselves come out in the clear majority.
  EXPECT_GT(exact * 10, total * 9) << exact << " of " << total;
}

TEST(CommonAncestor, DeepChainNeedsNoRecursion) {
  TestDag dag;
  ID last{};
  for (int i = 0; i < 100000; ++i) last = dag.add(1 + i % 2, 1, i == 0 ? Frontiers() : Frontiers(last));
  auto got = common_ancestor_search(dag, {}, Frontiers(last));
  EXPECT_EQ(got.strategy, DiffStrategy::kLinear);
  auto back = common_ancestor_search(dag, Frontiers(last), Frontiers(ID{1, 0}));
  EXPECT_EQ(back.ancestors, Frontiers(ID{1, 0}));
}

TEST(RemoveIncludedFrontiers, RemovesPeersWhoseLastOpIsCovered) {
  struct Case {
    Counter entry;
    bool kept;
  };
  const Case cases[] = {{1, false}, {4, false}, {5, true}, {0, true}};
  for (const auto& c : cases) {
    VersionVector vv{{kP, c.entry}};
    std::vector<ID> deps{{kP, 3}};
    remove_included_frontiers(vv, deps);
    EXPECT_EQ(vv.contains_key(kP), c.kept) << c.entry;
  }
}

}  // namespace
}  // namespace sevo

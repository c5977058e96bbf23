#include "sevo/versions/frontiers.h"

#include <gtest/gtest.h>

#include "sevo/versions/test_dag.h"

namespace sevo {
namespace {

constexpr PeerID kP = 1, kQ = 2;

TEST(Frontiers, PushRemoveKeepTheFormInvariant) {
  Frontiers f;
  f.push(ID{kP, 3});
  f.push(ID{kP, 5});
  EXPECT_EQ(f, Frontiers(ID{kP, 5}));
  f.push(ID{kQ, 1});
  EXPECT_EQ(f.size(), 2u);
  EXPECT_FALSE(f.is_single());
  Frontiers copy = f;
  f.remove(ID{kQ, 1});
  EXPECT_EQ(f, Frontiers(ID{kP, 5}));
  EXPECT_EQ(copy.size(), 2u) << "a copy must not see the change (copy-on-write)";
  f.remove(ID{kP, 4});
  EXPECT_EQ(f, Frontiers(ID{kP, 5}));
  f.remove(ID{kP, 5});
  EXPECT_TRUE(f.empty());
}

TEST(Frontiers, FromIdsMergesPerPeer) {
  EXPECT_EQ((Frontiers{ID{kP, 3}, ID{kP, 7}}), Frontiers(ID{kP, 7}));
  EXPECT_EQ((Frontiers{ID{kP, 3}, ID{kQ, 2}}).size(), 2u);
  EXPECT_TRUE(Frontiers::from_ids({}).empty());
}

TEST(Frontiers, UpdateOnNewChange) {
  Frontiers f(ID{kP, 4});
  f.update_frontiers_on_new_change(ID{kQ, 0}, Frontiers(ID{kP, 4}));
  EXPECT_EQ(f, Frontiers(ID{kQ, 0}));
  Frontiers g{ID{kP, 4}, ID{kQ, 9}};
  g.update_frontiers_on_new_change(ID{kP, 7}, Frontiers(ID{kP, 4}));
  EXPECT_EQ(g, (Frontiers{ID{kP, 7}, ID{kQ, 9}}));
}

TEST(FrontiersBytes, SortedEncodingAndStrictDecoding) {
  Frontiers f{ID{kQ, 1}, ID{kP, 2}};
  EXPECT_EQ(f.encode(), (support::Bytes{0x02, 0x01, 0x04, 0x02, 0x02}));
  EXPECT_EQ(Frontiers().encode(), support::Bytes{0x00});
  auto one = Frontiers::decode(support::Bytes{0x01, 0x05, 0x0A});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, Frontiers(ID{5, 5}));
  auto back = Frontiers::decode(f.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);
  const support::Bytes bad[] = {{}, {0x02, 0x01, 0x04}, {0x01, 0x01}, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}};
  for (const auto& b : bad) {
    auto r = Frontiers::decode(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Decode error: (Decode Frontiers error)");
  }
}

TEST(Frontiers, AreFrontiersEqIgnoresOrder) {
  std::vector<ID> a{{kP, 1}, {kQ, 2}}, b{{kQ, 2}, {kP, 1}}, c{{kQ, 2}, {kP, 1}, {3, 0}};
  EXPECT_TRUE(are_frontiers_eq(a, b));
  EXPECT_FALSE(are_frontiers_eq(a, c));
}

TEST(ShrinkFrontiers, DropsReachedIdsAndReportsUnknownOnes) {
  testing::TestDag dag;
  ID q3 = dag.add(kQ, 4, {});
  ID p5 = dag.add(kP, 6, Frontiers(q3));
  auto shrunk = shrink_frontiers(Frontiers{p5, q3}, dag);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(*shrunk, Frontiers(p5));
  ID r0 = dag.add(3, 1, {});
  auto both = shrink_frontiers(Frontiers{p5, r0}, dag);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  auto unknown = shrink_frontiers(Frontiers{p5, ID{9, 0}}, dag);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), (ID{9, 0}));
}

TEST(ShrinkFrontiers, MatchesBruteForceOnRandomGraphs) {
  std::mt19937 rng(11);
  for (int iter = 0; iter < 300; ++iter) {
    auto dag = testing::random_dag(rng, 4, 30);
    Frontiers f = testing::random_frontiers(rng, dag, 4);
    auto shrunk = shrink_frontiers(f, dag);
    ASSERT_TRUE(shrunk);
    std::set<ID> want = dag.maximal(dag.ancestors(f));
    auto got = shrunk->to_vec();
    ASSERT_EQ(std::set<ID>(got.begin(), got.end()), want) << "iteration " << iter;
  }
}

}  // namespace
}  // namespace sevo

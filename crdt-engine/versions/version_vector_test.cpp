#include "sevo/versions/version_vector.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <random>

namespace sevo {
namespace {

constexpr PeerID kP = 1, kQ = 2, kR = 3;

TEST(VersionVector, FromAPlainMapKeepsExactlyItsEntries) {
  EXPECT_TRUE(VersionVector::from_map(std::map<PeerID, Counter>{}).empty());
  auto v = VersionVector::from_map(std::map<PeerID, Counter>{{7, 3}, {9, 0}});
  EXPECT_EQ(v.get(7), 3);
  EXPECT_EQ(v.get(9), 0);
  EXPECT_FALSE(v.get(8));
}

TEST(VersionVector, ZeroEntryEqualsMissingPeer) {
  VersionVector a{{kP, 3}, {kQ, 0}};
  VersionVector b{{kP, 3}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.partial_cmp(b), std::partial_ordering::equivalent);
  EXPECT_EQ(a.distance_between(b), 0u);
}

TEST(VersionVector, PartialOrderTable) {
  struct Case {
    VersionVector a, b;
    std::partial_ordering want;
  };
  const Case cases[] = {
      {{{kP, 5}}, {{kQ, 3}}, std::partial_ordering::unordered},
      {{{kP, 5}, {kQ, 3}}, {{kP, 5}}, std::partial_ordering::greater},
      {{{kP, 5}}, {{kP, 5}, {kQ, 3}}, std::partial_ordering::less},
      {{{kP, 5}, {kQ, 3}}, {{kP, 5}, {kQ, 3}}, std::partial_ordering::equivalent},
      {{}, {{kP, 0}}, std::partial_ordering::equivalent},
      {{{kP, -2}}, {}, std::partial_ordering::equivalent},
      {{{kP, 4}, {kQ, 1}}, {{kP, 5}, {kQ, 0}}, std::partial_ordering::unordered},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.partial_cmp(c.b), c.want);
    EXPECT_EQ(c.a.to_im_vv().partial_cmp(c.b.to_im_vv()), c.want);
  }
}

// Brute force over per-peer values: compares with the set-inclusion order.
TEST(VersionVector, PartialOrderMatchesSetInclusionOnRandomVectors) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 2000; ++iter) {
    VersionVector a, b;
    for (PeerID p = 1; p <= 3; ++p) {
      int x = static_cast<int>(rng() % 5) - 1, y = static_cast<int>(rng() % 5) - 1;
      if (rng() % 3) a.insert(p, x);
      if (rng() % 3) b.insert(p, y);
    }
    bool a_le = true, b_le = true;
    for (PeerID p = 1; p <= 3; ++p) {
      a_le = a_le && a.get_or_zero(p) <= b.get_or_zero(p);
      b_le = b_le && b.get_or_zero(p) <= a.get_or_zero(p);
    }
    auto want = a_le && b_le ? std::partial_ordering::equivalent
                : a_le       ? std::partial_ordering::less
                : b_le       ? std::partial_ordering::greater
                             : std::partial_ordering::unordered;
    ASSERT_EQ(a.partial_cmp(b), want);
    ASSERT_EQ(a == b, a_le && b_le);
    ASSERT_EQ(a.includes_vv(b), b_le);
    auto d = a.diff(b);
    VersionVector fwd = a;
    fwd.forward(d.right);
    fwd.retreat(d.left);
    ASSERT_EQ(fwd, b);
  }
}

TEST(VersionVector, IncludesIdRejectsNegativeCounter) {
  VersionVector v{{kP, 3}};
  EXPECT_FALSE(v.includes_id(ID{kP, -1}));
  EXPECT_TRUE(v.includes_id(ID{kP, 2}));
  EXPECT_FALSE(v.includes_id(ID{kP, 3}));
}

TEST(VersionVector, ExtendAndShrinkReadSpansNormalised) {
  VersionVector v;
  v.extend_to_include(IdSpan{kP, {7, 3}});
  EXPECT_EQ(v.get(kP), 8);
  VersionVector w;
  w.extend_to_include(IdSpan{kP, {4, 4}});
  EXPECT_EQ(w.get(kP), 5);

  struct Case {
    Counter have;
    CounterSpan span;
    std::optional<Counter> want;
  };
  const Case cases[] = {
      {10, {3, 6}, 3}, {10, {0, 6}, std::nullopt}, {2, {3, 6}, 2}, {10, {4, 4}, 10},
  };
  for (const auto& c : cases) {
    VersionVector s{{kP, c.have}};
    s.shrink_to_exclude(IdSpan{kP, c.span});
    EXPECT_EQ(s.get(kP), c.want) << c.have << " " << c.span.start << ".." << c.span.end;
  }
}

TEST(VersionVector, DiffSplitsBothSides) {
  VersionVector a{{kP, 5}, {kQ, 2}};
  VersionVector b{{kP, 3}, {kR, 4}};
  auto d = a.diff(b);
  EXPECT_EQ(d.left.size(), 2u);
  EXPECT_EQ(d.left.at(kP), (CounterSpan{3, 5}));
  EXPECT_EQ(d.left.at(kQ), (CounterSpan{0, 2}));
  EXPECT_EQ(d.right.size(), 1u);
  EXPECT_EQ(d.right.at(kR), (CounterSpan{0, 4}));
}

TEST(VersionVector, IntersectionAndMissingSpans) {
  VersionVector a{{kP, 5}, {kQ, 2}, {kR, -1}};
  VersionVector b{{kP, 3}, {kR, 4}};
  VersionVector i = a.intersection(b);
  EXPECT_EQ(i.size(), 1u);
  EXPECT_EQ(i.get(kP), 3);
  auto missing = b.get_missing_span(a);
  std::sort(missing.begin(), missing.end(), [](IdSpan x, IdSpan y) { return x.peer < y.peer; });
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0], (IdSpan{kP, {3, 5}}));
  EXPECT_EQ(missing[1], (IdSpan{kQ, {0, 2}}));
  EXPECT_EQ(a.intersect_span(IdSpan{kP, {3, 9}}), (CounterSpan{3, 5}));
  EXPECT_EQ(a.intersect_span(IdSpan{kP, {5, 9}}), std::nullopt);
}

TEST(VersionRange, ContainsOpsBetweenWidensSpanByOne) {
  VersionRange r;
  r.insert(kP, 0, 10);
  EXPECT_TRUE(r.contains_ops_between(VersionVector{{kP, 3}}, VersionVector{{kP, 6}}));
  EXPECT_FALSE(r.contains_ops_between(VersionVector{}, VersionVector{{kP, 6}}));
  EXPECT_TRUE(r.has_overlap_with(IdSpan{kP, {4, 4}}));
}

TEST(VersionVectorBytes, EncodesPeersAscendingAndDecodesAnyOrder) {
  EXPECT_EQ(ImVersionVector().encode(), support::Bytes{0x00});
  ImVersionVector neg{{kP, -1}};
  EXPECT_EQ(neg.encode(), (support::Bytes{0x01, 0x01, 0x01}));
  VersionVector v{{300, 7}, {2, 1}};
  support::Bytes bytes = v.encode();
  EXPECT_EQ(bytes, (support::Bytes{0x02, 0x02, 0x02, 0xAC, 0x02, 0x0E}));
  EXPECT_EQ(bytes, v.to_im_vv().encode());
  support::Bytes reversed{0x02, 0xAC, 0x02, 0x0E, 0x02, 0x02};
  auto back = VersionVector::decode(reversed);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

TEST(VersionVectorBytes, TruncatedInputIsAnError) {
  const support::Bytes cases[] = {
      {},                                          // no count
      {0x03, 0x01, 0x02, 0x02, 0x04},              // announces 3, holds 2
      {0x01, 0x01},                                // counter missing
      {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // counter wider than 32 bits
  };
  for (const auto& b : cases) {
    auto r = ImVersionVector::decode(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Decode error: Version vector error. Please provide correct version.");
  }
}

TEST(ImVersionVector, CopiesShareUntilChanged) {
  ImVersionVector a{{kP, 3}, {kQ, 4}};
  ImVersionVector b = a;
  EXPECT_EQ(a.shared_root(), b.shared_root());
  b.extend_to_include_last_id(ID{kP, 9});
  EXPECT_NE(a.shared_root(), b.shared_root());
  EXPECT_EQ(a.get(kP), 3);
  EXPECT_EQ(b.get(kP), 10);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.size(), 2u);
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

TEST(VersionVectorFromIds, KeepsTheHighestCounterPerPeer) {
  struct Case {
    std::vector<ID> ids;
    VersionVector want;
  };
  std::vector<Case> cases = {
      {{}, {}},
      {{ID{1, 4}, ID{1, 2}}, {{1, 5}}},
      {{ID{1, 2}, ID{1, 4}}, {{1, 5}}},
      {{ID{1, 4}, ID{1, -1}}, {{1, 5}}},
      {{ID{1, -1}}, {}},
      {{ID{1, INT32_MAX}, ID{2, 0}}, {{1, INT32_MAX}, {2, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionVector::from_ids(c.ids), c.want);
}

}  // namespace
}  // namespace sevo

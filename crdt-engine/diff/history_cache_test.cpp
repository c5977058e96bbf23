#include "sevo/diff/history_cache.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace sevo {
namespace {

const ContainerID kMap = ContainerID::root("m", ContainerType::Map);
const ContainerID kOther = ContainerID::root("o", ContainerType::Map);

TEST(MapHistoryCacheTest, LatestWriteOfEveryKeyAtAVersion) {
  OpLog oplog{SharedArena(), Configure()};
  using testing::commit_ops;
  commit_ops(oplog, 1, {{kMap, RawOpContent{MapSet{"a", SevoValue(1)}}}, {kOther, RawOpContent{MapSet{"a", SevoValue(9)}}}});
  const VersionVector v1 = oplog.dag().vv();
  commit_ops(oplog, 1, {{kMap, RawOpContent{MapSet{"a", std::nullopt}}}, {kMap, RawOpContent{MapSet{"b", SevoValue(2)}}}});
  const VersionVector v2 = oplog.dag().vv();

  MapHistoryCache cache;
  ASSERT_TRUE(cache.build_from(oplog).has_value());
  const ContainerIdx idx = *oplog.arena().id_to_idx(kMap);

  struct Case {
    const char* name;
    VersionVector vv;
    std::unordered_map<InternalString, MapValue> expected;
  };
  const std::vector<Case> cases = {
      {"empty version: no keys", {}, {}},
      {"first change only", v1, {{"a", MapValue{SevoValue(1), 0, 1}}}},
      // A deletion that is the latest op keeps the key with no value.
      {"both changes", v2, {{"a", MapValue{std::nullopt, 2, 1}}, {"b", MapValue{SevoValue(2), 3, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = cache.latest_at_vv(idx, c.vv, oplog);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }

  // A seeded register counts as part of every version and hides older ops.
  cache.insert_stored(idx, "b", MapValue{SevoValue(7), 100, 50}, 0);
  auto seeded = cache.latest_at_vv(idx, {}, oplog);
  ASSERT_TRUE(seeded.has_value());
  EXPECT_EQ(*seeded, (std::unordered_map<InternalString, MapValue>{{"b", MapValue{SevoValue(7), 100, 50}}}));
}

TEST(MapHistoryCacheTest, EqualLamportGreaterPeerWins) {
  SharedArena arena;
  OpLog a{arena.share(), Configure()};
  OpLog b{arena.share(), Configure()};
  testing::commit_ops(a, 3, {{kMap, RawOpContent{MapSet{"k", SevoValue("low")}}}});
  testing::commit_ops(b, 8, {{kMap, RawOpContent{MapSet{"k", SevoValue("high")}}}});
  std::vector<Change> from_b;
  b.change_store().visit_all_changes([&](const Change& c) { from_b.push_back(c); });
  ASSERT_TRUE(apply_decoded_changes_to_oplog(a, from_b));

  MapHistoryCache cache;
  ASSERT_TRUE(cache.build_from(a).has_value());
  auto got = cache.latest_at_vv(*arena.id_to_idx(kMap), a.dag().vv(), a);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->at("k"), (MapValue{SevoValue("high"), 0, 8}));
}

}  // namespace
}  // namespace sevo

#include "sevo/diff/history_cache.h"

#include <gtest/gtest.h>

#include "sevo/kv_store/mem_kv_store.h"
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

const ContainerID kList = ContainerID::root("ml", ContainerType::MovableList);

RawOpContent list_op(ListOp::Variant v) { return RawOpContent{ListOp{std::move(v)}}; }

// The newest place and value of a movable-list element at a version: an
// element never moved or set answers its insert; moves and sets count only
// inside the version and below the Lamport bound.
TEST(MovableListHistoryTest, PlaceAndValueOfAnElementAtAVersion) {
  OpLog oplog{SharedArena(), Configure()};
  DiffHistoryCache cache;
  using testing::commit_ops;
  // 1@0: insert x (element L0@1).
  commit_ops(oplog, 1, {{kList, list_op(ListOp::Insert{ListSlice::from_values({SevoValue("x")}), 0})}});
  const VersionVector inserted = oplog.dag().vv();
  const IdLp elem{1, 0};
  // 2@0 (Lamport 1): move; 2@1 (Lamport 2): set to "y".
  Change c = commit_ops(oplog, 2, {{kList, list_op(ListMove{0, elem, 0})}, {kList, list_op(ListSet{elem, SevoValue("y")})}});
  ASSERT_EQ(c.lamport, 1u);
  const VersionVector moved{{1, 1}, {2, 1}};
  const VersionVector all = oplog.dag().vv();

  auto index = cache.checkout_index(oplog);
  ASSERT_TRUE(index.has_value());
  const MovableListHistoryCache& history = (*index)->movable_list;

  struct Case {
    const char* name;
    VersionVector vv;
    Lamport bound;
    std::optional<IdFull> pos;
    std::optional<SevoValue> value;
  };
  const std::vector<Case> cases = {
      {"before the insert: no element", {}, UINT32_MAX, std::nullopt, std::nullopt},
      {"inserted only: the insert places it and gives its value", inserted, UINT32_MAX, IdFull{1, 0, 0}, SevoValue("x")},
      {"moved, not set yet", moved, UINT32_MAX, IdFull{2, 1, 0}, SevoValue("x")},
      {"moved and set", all, UINT32_MAX, IdFull{2, 1, 0}, SevoValue("y")},
      {"a Lamport bound below the move hides it", all, 0, IdFull{1, 0, 0}, SevoValue("x")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto pos = movable_list_last_pos(history, elem, k.vv, k.bound, oplog);
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(*pos, k.pos);
    auto value = movable_list_last_value(history, elem, k.vv, k.bound, oplog);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->has_value(), k.value.has_value());
    if (*value && k.value) {
      EXPECT_EQ((*value)->value, *k.value);
    }
  }
}

// The cache catches up with changes that reach the op log after it was
// built, and a freed checkout index is built again from the store.
TEST(DiffHistoryCacheTest, CatchesUpAndRebuilds) {
  OpLog oplog{SharedArena(), Configure()};
  DiffHistoryCache cache;
  const ContainerIdx map = oplog.arena().register_container(kMap);
  testing::commit_ops(oplog, 1, {{kMap, RawOpContent{MapSet{"a", SevoValue(1)}}}});
  auto first = cache.checkout_index(oplog);
  ASSERT_TRUE(first.has_value());
  testing::commit_ops(oplog, 1, {{kMap, RawOpContent{MapSet{"b", SevoValue(2)}}}});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto index = cache.checkout_index(oplog);
    ASSERT_TRUE(index.has_value());
    auto keys = (*index)->map.latest_at_vv(map, oplog.dag().vv(), oplog);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->size(), 2u);
    cache.free_checkout_index();
    EXPECT_FALSE(cache.has_checkout_index());
  }
}

// A stored block that no longer parses leaves a hole in the history; the
// changes of a span over it are an error, not a shorter answer.
TEST(DiffHistoryCacheTest, UnreadableHistoryIsAnError) {
  auto kv = std::make_unique<MemKvStore>();
  kv->set(ID{1, 0}.to_bytes(), SharedBytes(support::Bytes{0x00, 0x0A, 0x00}));
  kv->set(support::as_bytes(std::string_view("vv")), SharedBytes(VersionVector{{1, 5}}.encode()));
  kv->set(support::as_bytes(std::string_view("fr")), SharedBytes(Frontiers().encode()));
  SharedBytes file = kv->export_all();
  ChangeStore broken = ChangeStore::new_mem(SharedArena(), std::make_shared<std::atomic<int64_t>>(1000));
  ASSERT_TRUE(broken.decode_all(file.view()));
  auto changes = changes_in_span(broken, IdSpan{1, CounterSpan{0, 5}});
  ASSERT_FALSE(changes.has_value());
  EXPECT_NE(changes.error().message().find("failed to parse change block"), std::string::npos);
}

// A history that starts at a shallow root: every part starts from the
// root's states, and nothing before the root is read from the op log (it is
// not there).
TEST(DiffHistoryCacheTest, ShallowRootSeedsEveryPart) {
  OpLog oplog{SharedArena(), Configure()};
  const ContainerIdx map = oplog.arena().register_container(kMap);
  const ContainerIdx list = oplog.arena().register_container(ContainerID::root("l", ContainerType::MovableList));
  const ContainerIdx tree = oplog.arena().register_container(ContainerID::root("t", ContainerType::Tree));

  MapState m(map);
  m.insert("k", MapValue{SevoValue("root"), 4, 1});
  MovableListState l(list);
  const IdLp elem{1, 2};
  l.push_list_item(IdFull{2, 6, 3}, std::pair{elem, MovableListState::Element{SevoValue(5), IdLp{2, 7}, IdLp{2, 6}}});
  TreeState t(tree, 1);
  const TreeID a{1, 0}, b{1, 1}, gone{1, 2};
  const auto pos = FractionalIndex::from_bytes(support::Bytes{0x80});
  ASSERT_TRUE(t.mov(a, TreeParentId::root(), IdFull{1, 0, 0}, pos, false).has_value());
  ASSERT_TRUE(t.mov(b, TreeParentId::node(a), IdFull{1, 1, 1}, pos, false).has_value());
  ASSERT_TRUE(t.mov(gone, TreeParentId::root(), IdFull{1, 2, 2}, pos, false).has_value());
  ASSERT_TRUE(t.mov(gone, TreeParentId::deleted(), IdFull{2, 8, 4}, std::nullopt, false).has_value());

  const VersionVector root{{1, 3}, {2, 5}};
  bool fail_walk = false;
  DiffHistoryCache cache;
  cache.set_shallow_root(ShallowRoot{root, [&](const ShallowRoot::StateVisitor& visit)
                                                -> support::Result<std::monostate, SevoError> {
    if (fail_walk) return support::fail(SevoError::unknown("root state unreadable"));
    visit(map, m);
    visit(list, l);
    visit(tree, t);
    return std::monostate{};
  }});

  auto index = cache.checkout_index(oplog);
  ASSERT_TRUE(index.has_value()) << index.error();
  auto keys = (*index)->map.latest_at_vv(map, {}, oplog);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(*keys, (std::unordered_map<InternalString, MapValue>{{"k", MapValue{SevoValue("root"), 4, 1}}}));

  const SeededElements* seeded = &(*index)->movable_list_seeded;
  auto value = movable_list_last_value((*index)->movable_list, elem, {}, UINT32_MAX, oplog, seeded);
  ASSERT_TRUE(value.has_value() && value->has_value());
  EXPECT_EQ((*value)->value, SevoValue(5));
  EXPECT_EQ((IdLp{(*value)->peer, (*value)->lamport}), (IdLp{2, 7}));
  auto placed = movable_list_last_pos((*index)->movable_list, elem, root, UINT32_MAX, oplog, seeded);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, std::optional<IdFull>(IdFull{2, 6, 3}));
  auto before = movable_list_last_pos((*index)->movable_list, elem, VersionVector{{2, 3}}, UINT32_MAX, oplog, seeded);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, std::nullopt);
  // Without the root the element's insert is nowhere: an error, not a guess.
  EXPECT_FALSE(movable_list_last_value((*index)->movable_list, elem, {}, UINT32_MAX, oplog).has_value());

  auto h = cache.tree(oplog, tree);
  ASSERT_TRUE(h.has_value()) << h.error();
  EXPECT_EQ((*h)->ops.ops().size(), 3u);
  EXPECT_EQ((*h)->cache.get_parent(b).parent, TreeParentId::node(a));
  EXPECT_EQ((*h)->cache.get_parent(gone).parent, TreeParentId::deleted());
  EXPECT_EQ((*h)->cache.get_parent(gone).last_effective_move_op_id, (IdFull{2, 8, 4}));
  EXPECT_EQ((*h)->cache.current_vv().get_or_zero(2), 5);

  // A root that cannot be read leaves the part unbuilt, to be tried again.
  fail_walk = true;
  cache.free_checkout_index();
  EXPECT_FALSE(cache.checkout_index(oplog).has_value());
  EXPECT_FALSE(cache.has_checkout_index());
  fail_walk = false;
  EXPECT_TRUE(cache.checkout_index(oplog).has_value());
}

}  // namespace
}  // namespace sevo

#include "sevo/state/doc_state.h"

#include <gtest/gtest.h>

#include <random>

#include "sevo/common/value_json.h"
#include "sevo/richtext/richtext_snapshot.h"
#include "state_kv.h"
#include "test_support.h"

namespace sevo {
namespace {

using support::Bytes;
using namespace sevo::testing;

// Stores a text container holding `text`, its first character made by `first`.
void put_text(Doc& d, ContainerIdx idx, std::string_view text, IdFull first) {
  AppendOnlyBytes buffer(64);
  buffer.push_str(text);
  std::vector<richtext::RichtextStateChunk> chunks = {
      richtext::RichtextStateChunk::new_text(buffer.slice(0, buffer.len()), first)};
  Bytes body;
  richtext::encode_richtext_snapshot(chunks, body);
  auto value = RichtextState::decode_value(body);
  ASSERT_TRUE(value);
  auto loaded = RichtextState::decode_snapshot_fast(idx, value->first, value->second, d.config);
  ASSERT_TRUE(loaded);
  d.state.store().inner().put(idx, ContainerWrapper(State(std::move(*loaded)), d.arena));
}

// Builds a map root holding every kind, nested two levels deep.
void build_every_kind(Doc& d) {
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerIdx list = d.add(normal(1, ContainerType::List), m);
  ContainerIdx movable = d.add(normal(2, ContainerType::MovableList), list);
  ContainerIdx counter = d.add(normal(3, ContainerType::Counter), movable);
  ContainerIdx text = d.add(normal(4, ContainerType::Text), m);
  ContainerIdx tree = d.add(normal(5, ContainerType::Tree), m);
  ContainerIdx meta = d.add(ContainerID::normal(9, 1, ContainerType::Map), tree);

  d.set(m, "list", normal(1, ContainerType::List));
  d.set(m, "text", normal(4, ContainerType::Text));
  d.set(m, "tree", normal(5, ContainerType::Tree));
  d.get<MapState>(m).insert(InternalString("gone"), MapValue{std::nullopt, 1, 1});
  d.get<ListState>(list).insert(0, SevoValue(1), IdFull{1, 10, 10});
  d.get<ListState>(list).insert(1, normal(2, ContainerType::MovableList), IdFull{1, 11, 11});
  MovableListState& ml = d.get<MovableListState>(movable);
  ml.push_list_item(IdFull{1, 20, 20},
                    std::make_pair(IdLp{1, 20}, MovableListState::Element{normal(3, ContainerType::Counter), IdLp{1, 20}, IdLp{1, 20}}));
  ml.push_list_item(IdFull{1, 21, 21},
                    std::make_pair(IdLp{1, 21}, MovableListState::Element{SevoValue("x"), IdLp{1, 21}, IdLp{1, 21}}));
  ASSERT_TRUE(d.get<CounterState>(counter).apply_diff(StateDiff(CounterDiff{2.5}), ApplyContext{}));
  put_text(d, text, "h\xC3\xA9llo", IdFull{1, 30, 30});
  TreeState& t = d.get<TreeState>(tree);
  ASSERT_TRUE(t.mov(TreeID{9, 1}, TreeParentId::root(), IdFull{9, 40, 1}, FractionalIndex(), true));
  d.set(meta, "title", SevoValue("node"));
}

TEST(DocStateTest, DeepValuesOfEveryKindSurviveEncodeAndDecode) {
  Doc d;
  build_every_kind(d);
  SevoValue deep = d.state.get_deep_value();
  const SevoValue& m = deep["m"];
  EXPECT_EQ(m["text"], SevoValue("h\xC3\xA9llo"));
  EXPECT_EQ(m["list"], SevoValue(std::vector<SevoValue>{
                           SevoValue(1), SevoValue(std::vector<SevoValue>{SevoValue(2.5), SevoValue("x")})}));
  const SevoListValue* nodes = m["tree"].as_list();
  ASSERT_NE(nodes, nullptr);
  ASSERT_EQ(nodes->get().size(), 1u);
  EXPECT_EQ(nodes->get()[0]["meta"], SevoValue::map_from({{"title", SevoValue("node")}}));

  Doc loaded;
  ASSERT_TRUE(loaded.state.import_state(d.state.export_state(), loaded.oplog));
  EXPECT_EQ(loaded.loaded(), std::make_pair(size_t{0}, size_t{0}));
  EXPECT_EQ(loaded.state.container_list_len(loaded.arena.register_container(normal(1, ContainerType::List))), 2u);
  EXPECT_EQ(loaded.state.get_deep_value(), deep);
  ContainerIdx text = loaded.arena.register_container(normal(4, ContainerType::Text));
  EXPECT_EQ(loaded.state.container_text_len(text, 0), 6u);
  EXPECT_EQ(loaded.state.container_text_len(text, 2), 5u);
  EXPECT_EQ(loaded.state.container_text_unicode_len(text), 5u);
  EXPECT_FALSE(loaded.state.store().inner().slot(text)->is_decoded());
  EXPECT_EQ(loaded.state.container_text_len(text, 4), 5u);
  EXPECT_TRUE(loaded.state.store().inner().slot(text)->is_decoded());
  auto alive = loaded.state.alive_containers();
  ASSERT_TRUE(alive) << alive.error().message();
  EXPECT_EQ((*alive)->size(), 7u);
  // Every state decodes back to the same value it was written from.
  EXPECT_EQ(loaded.state.get_all_container_value_flat(), d.state.get_all_container_value_flat());
}

TEST(DocStateTest, ReadingOneContainerOfALargeStateDecodesOnlyThatOne) {
  Doc d;
  std::vector<ContainerIdx> roots;
  for (int i = 0; i < 300; ++i) {
    roots.push_back(d.add(root("m" + std::to_string(i), ContainerType::Map)));
    d.set(roots.back(), "k", SevoValue(i));
  }
  SharedBytes original = d.state.export_state();

  Doc loaded;
  ASSERT_TRUE(loaded.state.import_state(original, loaded.oplog));
  ContainerIdx m7 = loaded.arena.register_container(root("m7", ContainerType::Map));
  auto entries = loaded.state.get_map_entries(m7);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second, SevoValue(7));
  EXPECT_EQ(loaded.loaded(), std::make_pair(size_t{1}, size_t{1}));
  EXPECT_EQ(loaded.state.store().get_value(loaded.arena.register_container(root("m8", ContainerType::Map))),
            SevoValue::map_from({{"k", SevoValue(8)}}));
  EXPECT_EQ(loaded.loaded(), std::make_pair(size_t{1}, size_t{1}));

  loaded.set(m7, "k", SevoValue("changed"), 2);
  SharedBytes again = loaded.state.export_state();
  KvWrapper before = new_state_kv();
  KvWrapper after = new_state_kv();
  ASSERT_TRUE(before.import_all(original));
  ASSERT_TRUE(after.import_all(again));
  auto b = before.entries();
  auto a = after.entries();
  ASSERT_EQ(a.size(), b.size());
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].first, b[i].first);
    if (!(a[i].second == b[i].second)) {
      ++differing;
      EXPECT_EQ(a[i].first, SharedBytes(root("m7", ContainerType::Map).to_bytes()));
    }
  }
  EXPECT_EQ(differing, 1u);
}

TEST(DocStateTest, ValuesByPathAndPathsOfContainers) {
  Doc d;
  build_every_kind(d);
  ContainerIdx c = d.add(root("c", ContainerType::Counter));
  ASSERT_TRUE(d.get<CounterState>(c).apply_diff(StateDiff(CounterDiff{1}), ApplyContext{}));
  using P = std::vector<Index>;
  auto key = [](const char* k) { return Index::key(InternalString(k)); };
  auto seq = [](uint64_t i) { return Index::seq(i); };
  const TreeID node{9, 1};
  const ContainerID meta = ContainerID::normal(9, 1, ContainerType::Map);
  struct Case {
    const char* name;
    P path;
    std::optional<SevoValue> want;
  };
  std::vector<Case> cases = {
      {"root alone", {key("m")}, SevoValue(root("m", ContainerType::Map))},
      {"missing root", {key("nope")}, std::nullopt},
      {"position first", {seq(0)}, std::nullopt},
      {"map entry is a child id", {key("m"), key("list")}, SevoValue(normal(1, ContainerType::List))},
      {"one character of a text", {key("m"), key("text"), seq(1)}, SevoValue("\xC3\xA9")},
      {"list element", {key("m"), key("list"), seq(0)}, SevoValue(1)},
      {"through a movable list", {key("m"), key("list"), seq(1), seq(1)}, SevoValue("x")},
      {"past the end", {key("m"), key("list"), seq(5)}, std::nullopt},
      {"tree node gives its metadata map", {key("m"), key("tree"), Index::node(node)}, SevoValue(meta)},
      {"metadata through the node", {key("m"), key("tree"), Index::node(node), key("title")}, SevoValue("node")},
      {"metadata through the root position", {key("m"), key("tree"), seq(0), key("title")}, SevoValue("node")},
      {"missing node", {key("m"), key("tree"), Index::node(TreeID{9, 2}), key("title")}, std::nullopt},
      {"into a counter", {key("c"), seq(0)}, std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(d.state.get_value_by_path(k.path), k.want) << k.name;

  auto path = d.state.container_path(d.arena.register_container(normal(3, ContainerType::Counter)));
  ASSERT_TRUE(path);
  std::vector<std::pair<ContainerID, Index>> want = {{root("m", ContainerType::Map), key("m")},
                                                     {normal(1, ContainerType::List), key("list")},
                                                     {normal(2, ContainerType::MovableList), seq(1)},
                                                     {normal(3, ContainerType::Counter), seq(0)}};
  EXPECT_EQ(*path, want);
  auto meta_path = d.state.container_path(d.arena.register_container(meta));
  ASSERT_TRUE(meta_path);
  EXPECT_EQ(meta_path->back(), std::make_pair(meta, Index::node(node)));
  d.get<MapState>(d.arena.register_container(root("m", ContainerType::Map)))
      .insert(InternalString("list"), MapValue{std::nullopt, 9, 1});
  EXPECT_FALSE(d.state.container_path(d.arena.register_container(normal(3, ContainerType::Counter))));
}

TEST(DocStateTest, LocalOpsRegisterTheChildrenTheyCreate) {
  Doc d;
  ContainerID m = root("m", ContainerType::Map);
  ContainerID child = normal(4, ContainerType::List);
  ContainerIdx mi = d.arena.register_container(m);
  RawOpContent set{MapSet{InternalString("k"), SevoValue(child)}};
  Op op = d.arena.convert_single_op(m, 4, set);
  d.state.set_in_txn(true);
  ASSERT_TRUE(d.state.apply_local_op(RawOp{IdFull{1, 4, 4}, mi, set}, op));
  ContainerIdx ci = *d.arena.id_to_idx(child);
  EXPECT_EQ(d.arena.get_parent(ci), std::optional<ContainerIdx>(mi));
  EXPECT_TRUE(d.state.store().contains_id(child));
  EXPECT_EQ(d.state.changed_in_txn(), ContainerSet{mi});
  EXPECT_EQ(d.state.get_deep_value(), SevoValue::map_from({{"m", SevoValue::map_from({{"k", SevoValue(std::vector<SevoValue>{})}})}}));
  EXPECT_TRUE(d.state.is_container_alive(child));

  ContainerID counter = root("c", ContainerType::Counter);
  ContainerIdx cc = d.arena.register_container(counter);
  RawOpContent add{2.5};
  ASSERT_TRUE(d.state.apply_local_op(RawOp{IdFull{1, 5, 5}, cc, add}, d.arena.convert_single_op(counter, 5, add)));
  EXPECT_EQ(d.state.store().get_value(cc), SevoValue(2.5));
}

// A state section made of raw entries.
SharedBytes section(const std::vector<std::pair<Bytes, Bytes>>& entries) {
  KvWrapper kv = new_state_kv();
  for (const auto& [k, v] : entries) kv.set(k, SharedBytes(v));
  return kv.export_all();
}

Bytes container(uint8_t kind, std::optional<ContainerID> parent, Bytes body = {}) {
  Bytes out = {kind, 0x01, static_cast<uint8_t>(parent ? 1 : 0)};
  if (parent) parent->write_compact(out);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(DocStateTest, MalformedStateSectionsAreRefusedAndLeaveTheStateEmpty) {
  ContainerID r = root("r", ContainerType::Map);
  ContainerID a = normal(1, ContainerType::Map);
  ContainerID b = normal(2, ContainerType::Map);
  struct Case {
    const char* name;
    SharedBytes bytes;
    const char* message;
  };
  std::vector<Case> cases = {
      {"not a table", SharedBytes(Bytes{1, 2, 3}), nullptr},
      {"key is no container id", section({{Bytes{1, 2, 3}, container(0, std::nullopt)}}),
       "Decode error: (Decode container id failed)"},
      {"truncated header", section({{r.to_bytes(), Bytes{0x00}}}), "Decode error: (Decode container state failed)"},
      {"kind differs from the id", section({{r.to_bytes(), container(1, std::nullopt)}}), nullptr},
      {"parent missing", section({{a.to_bytes(), container(0, b)}}), nullptr},
      {"parent cycle", section({{a.to_bytes(), container(0, b)}, {b.to_bytes(), container(0, a)}}), nullptr},
      {"root with a parent", section({{r.to_bytes(), container(0, a)}, {a.to_bytes(), container(0, r)}}), nullptr},
      {"child without a parent", section({{a.to_bytes(), container(0, std::nullopt)}}), nullptr},
      {"bad version", section({{Bytes{'f', 'r'}, Bytes{0xff, 0xff}}}), nullptr},
  };
  for (const Case& c : cases) {
    Doc d;
    auto result = d.state.import_state(c.bytes, d.oplog);
    ASSERT_FALSE(result) << c.name;
    if (c.message) {
      EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
    EXPECT_TRUE(d.state.can_import_snapshot()) << c.name;
    EXPECT_TRUE(d.state.store().inner().kv().is_empty()) << c.name;
    EXPECT_EQ(d.state.get_deep_value(), SevoValue(ValueMap{})) << c.name;
  }
}

Bytes map_body(std::initializer_list<std::pair<const char*, SevoValue>> entries) {
  Bytes body;
  support::write_uleb(body, entries.size());
  for (const auto& [k, v] : entries) {
    support::write_uleb(body, std::string_view(k).size());
    body.insert(body.end(), k, k + std::string_view(k).size());
    v.write_compact(body);
  }
  body.push_back(0);  // no deleted keys
  body.push_back(1);  // one peer
  for (int i = 0; i < 8; ++i) body.push_back(i == 0 ? 1 : 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    body.push_back(0);
    body.push_back(1);
  }
  return body;
}

TEST(DocStateTest, ShallowStateLoadsInLayers) {
  ContainerID m = root("m", ContainerType::Map);
  SharedBytes start = section({{m.to_bytes(), container(0, std::nullopt, map_body({{"a", SevoValue(1)}}))},
                               {Bytes{'f', 'r'}, Frontiers().encode()}});
  SharedBytes current = section({{m.to_bytes(), container(0, std::nullopt, map_body({{"a", SevoValue(2)}}))}});
  {
    Doc d;
    ASSERT_TRUE(d.state.import_shallow_state(start, current, d.oplog));
    EXPECT_EQ(d.state.get_deep_value(), SevoValue::map_from({{"m", SevoValue::map_from({{"a", SevoValue(2)}})}}));
    ASSERT_TRUE(d.state.store().shallow_root_store());
    EXPECT_FALSE(d.state.can_import_snapshot());
  }
  {
    Doc d;
    ASSERT_TRUE(d.state.import_shallow_state(start, std::nullopt, d.oplog));
    EXPECT_EQ(d.state.get_deep_value(), SevoValue::map_from({{"m", SevoValue::map_from({{"a", SevoValue(1)}})}}));
  }
  {
    Doc d;
    SharedBytes no_version = section({{m.to_bytes(), container(0, std::nullopt, map_body({}))}});
    auto r = d.state.import_shallow_state(no_version, std::nullopt, d.oplog);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Decode error: (decode_snapshot: shallow root frontiers are missing)");
    EXPECT_TRUE(d.state.can_import_snapshot());
  }
  {
    // The current layer names a parent that neither layer holds.
    Doc d;
    SharedBytes orphan = section({{normal(1, ContainerType::Map).to_bytes(),
                                   container(0, normal(2, ContainerType::Map), map_body({}))}});
    EXPECT_FALSE(d.state.import_shallow_state(start, orphan, d.oplog));
    EXPECT_TRUE(d.state.can_import_snapshot());
    EXPECT_FALSE(d.state.store().shallow_root_store());
  }
  {
    // A start version the history lacks.
    Doc d;
    SharedBytes unknown_start = section({{m.to_bytes(), container(0, std::nullopt, map_body({}))},
                                         {Bytes{'f', 'r'}, Frontiers(ID{4, 4}).encode()}});
    EXPECT_FALSE(d.state.import_shallow_state(unknown_start, std::nullopt, d.oplog));
    EXPECT_TRUE(d.state.can_import_snapshot());
  }
}

TEST(DocStateTest, DamagedBodiesFailWhenRead) {
  ContainerID r = root("c", ContainerType::Counter);
  Doc d;
  ASSERT_TRUE(d.state.import_state(section({{r.to_bytes(), container(5, std::nullopt, Bytes{1, 2, 3})}}), d.oplog));
  ContainerIdx idx = d.arena.register_container(r);
  EXPECT_FALSE(d.state.store().get_or_create_mut(idx));
  EXPECT_EQ(d.state.store().get_value(idx), std::nullopt);
  EXPECT_EQ(d.state.get_deep_value(), SevoValue::map_from({{"c", SevoValue(0.0)}}));
  StateDiffBatch batch;
  batch.diffs.push_back(CalcContainerDiff{idx, StateDiff(CounterDiff{1}), false, DiffApplyMode::Import});
  EXPECT_FALSE(d.state.apply_diff(std::move(batch), DiffApplyMode::Import));
}

TEST(DocStateTest, ARecordedBatchReportingADamagedContainerStillAppliesWhole) {
  ContainerID r = root("c", ContainerType::Counter);
  ContainerID m_id = root("m", ContainerType::Map);
  Doc d;
  ASSERT_TRUE(d.state.import_state(section({{r.to_bytes(), container(5, std::nullopt, Bytes{1, 2, 3})}}), d.oplog));
  d.state.start_recording();
  ContainerIdx damaged = d.arena.register_container(r);
  ContainerIdx m = d.add(m_id);
  StateDiffBatch batch;
  batch.new_frontiers = Frontiers(ID{2, 0});
  // Only to be reported whole: the damaged body loses its event, nothing more.
  batch.diffs.push_back(CalcContainerDiff{damaged, std::nullopt, true, DiffApplyMode::Checkout});
  batch.diffs.push_back(CalcContainerDiff{m, StateDiff(MapDelta{{InternalString("k"), MapValue{SevoValue(1), 1, 2}}}),
                                          false, DiffApplyMode::Import});
  ASSERT_TRUE(d.state.apply_diff(std::move(batch), DiffApplyMode::Import));
  EXPECT_EQ(d.state.frontiers(), Frontiers(ID{2, 0}));
  EXPECT_EQ(d.state.get_deep_value()["m"], SevoValue::map_from({{"k", SevoValue(1)}}));
  std::vector<DocDiff> events = d.state.take_events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].diff.size(), 1u);
  EXPECT_EQ(events[0].diff[0].id, m_id);
}

TEST(DocStateTest, AVersionTheHistoryLacksIsRefused) {
  Doc d;
  ContainerID r = root("r", ContainerType::Map);
  SharedBytes bytes = section({{r.to_bytes(), container(0, std::nullopt, Bytes{0, 0, 0, 0})},
                               {Bytes{'f', 'r'}, Frontiers(ID{5, 3}).encode()}});
  auto result = d.state.import_state(bytes, d.oplog);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), SevoError::Kind::FrontiersNotFound);
  EXPECT_TRUE(d.state.can_import_snapshot());
  EXPECT_TRUE(d.state.frontiers().empty());
}

TEST(DocStateTest, ABatchThatFailsOnItsThirdContainerChangesNothing) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  std::vector<ContainerIdx> lists;
  for (Counter i = 1; i <= 3; ++i) {
    lists.push_back(d.add(normal(i, ContainerType::List), m));
    d.set(m, "l" + std::to_string(i), normal(i, ContainerType::List), static_cast<Lamport>(i));
    d.get<ListState>(lists.back()).insert(0, SevoValue(static_cast<int>(i)), IdFull{2, 100, i * 10});
  }
  SevoValue before = d.state.get_deep_value();
  auto batch_with = [&](size_t bad_delete) {
    StateDiffBatch batch;
    batch.new_frontiers = Frontiers(ID{2, 5});
    for (size_t i = 0; i < 3; ++i) {
      ListRaw items = {ListRawItem::insert_value(SevoValue("new"), IdFull{3, 200, static_cast<Counter>(i)})};
      if (i == 2) items = {ListRawItem::retain(1), ListRawItem::del(bad_delete)};
      batch.diffs.push_back(CalcContainerDiff{lists[i], StateDiff(std::move(items)), false, DiffApplyMode::Import});
    }
    return batch;
  };
  EXPECT_FALSE(d.state.apply_diff(batch_with(5), DiffApplyMode::Import));
  EXPECT_EQ(d.state.get_deep_value(), before);
  EXPECT_TRUE(d.state.frontiers().empty());

  d.state.set_in_txn(true);
  auto in_txn = d.state.apply_diff(batch_with(0), DiffApplyMode::Import);
  ASSERT_FALSE(in_txn);
  EXPECT_EQ(in_txn.error().message(), "Transaction error (apply_diff should not be called in a transaction)");
  d.state.set_in_txn(false);

  ASSERT_TRUE(d.state.apply_diff(batch_with(0), DiffApplyMode::Import));
  EXPECT_EQ(d.state.frontiers(), Frontiers(ID{2, 5}));
  EXPECT_EQ(d.state.get_deep_value()["m"]["l1"], SevoValue(std::vector<SevoValue>{SevoValue("new"), SevoValue(1)}));
}

TEST(DocStateTest, AMapKeyRemovalOutsideACheckoutFailsTheBatch) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerIdx c = d.add(root("c", ContainerType::Counter));
  d.set(m, "k", SevoValue(1));
  auto batch = [&](DiffApplyMode mode) {
    StateDiffBatch b;
    b.new_frontiers = Frontiers(ID{2, 0});
    b.diffs.push_back(CalcContainerDiff{c, StateDiff(CounterDiff{1}), false, mode});
    b.diffs.push_back(CalcContainerDiff{m, StateDiff(MapDelta{{InternalString("k"), std::nullopt}}), false, mode});
    return b;
  };
  ASSERT_FALSE(d.state.apply_diff(batch(DiffApplyMode::Import), DiffApplyMode::Import));
  EXPECT_EQ(d.state.get_deep_value()["m"], SevoValue::map_from({{"k", SevoValue(1)}}));
  EXPECT_NE(d.state.store().get_value(c), std::optional<SevoValue>(SevoValue(1.0)));
  EXPECT_TRUE(d.state.frontiers().empty());
  ASSERT_TRUE(d.state.apply_diff(batch(DiffApplyMode::Checkout), DiffApplyMode::Checkout));
  EXPECT_EQ(d.state.get_deep_value()["c"], SevoValue(1.0));
  EXPECT_EQ(d.state.get_deep_value()["m"], SevoValue::map_from({}));
}

TEST(DocStateTest, ForkThenEditBothSides) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  d.set(m, "shared", SevoValue(1));
  SharedArena fork_arena;
  Configure fork_config;
  auto fork = d.state.fork_with_new_peer_id({}, fork_arena, fork_config);
  EXPECT_NE(fork->peer_id(), d.state.peer_id());
  EXPECT_EQ(fork->get_deep_value(), d.state.get_deep_value());

  d.set(m, "left", SevoValue(2), 2);
  ContainerIdx fm = fork_arena.register_container(root("m", ContainerType::Map));
  auto fs = fork->store().get_or_create_mut(fm);
  ASSERT_TRUE(fs);
  (*fs)->as<MapState>()->insert(InternalString("right"), MapValue{SevoValue(3), 2, 2});

  EXPECT_EQ(d.state.get_deep_value()["m"], SevoValue::map_from({{"shared", SevoValue(1)}, {"left", SevoValue(2)}}));
  EXPECT_EQ(fork->get_deep_value()["m"], SevoValue::map_from({{"shared", SevoValue(1)}, {"right", SevoValue(3)}}));
}

TEST(DocStateTest, AContainerHeldByTwoParentsFailsTheWalk) {
  Doc d;
  ContainerIdx a = d.add(root("a", ContainerType::Map));
  ContainerIdx b = d.add(root("b", ContainerType::Map));
  d.add(normal(1, ContainerType::List), a);
  d.set(a, "x", normal(1, ContainerType::List));
  d.set(b, "y", normal(1, ContainerType::List));
  auto alive = d.state.alive_containers();
  ASSERT_FALSE(alive);
  EXPECT_EQ(alive.error().message(),
            "Decode error: (container Normal(List 1@1) expects parent Some(Root(\"b\" Map)), but its registered "
            "parent is Some(Root(\"a\" Map)))");
}

TEST(DocStateTest, TheAliveSetIsCachedOutsideTransactions) {
  Doc d;
  EXPECT_TRUE((*d.state.alive_containers())->empty());
  build_every_kind(d);
  auto first = d.state.alive_containers();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->size(), 7u);
  EXPECT_EQ(d.state.alive_containers()->get(), first->get());
  d.state.set_in_txn(true);
  auto inside = d.state.alive_containers();
  ASSERT_TRUE(inside);
  EXPECT_NE(inside->get(), first->get());
  d.state.set_in_txn(false);
  EXPECT_NE(d.state.alive_containers()->get(), first->get());
}

TEST(DocStateTest, ContainersThatHoldEachOtherStopTheDeepValue) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerIdx l = d.add(normal(1, ContainerType::List), m);
  d.set(m, "l", normal(1, ContainerType::List));
  d.get<ListState>(l).insert(0, root("m", ContainerType::Map), IdFull{1, 1, 1});
  SevoValue deep = d.state.get_deep_value();
  EXPECT_EQ(deep["m"]["l"], SevoValue(std::vector<SevoValue>{SevoValue(root("m", ContainerType::Map))}));
  EXPECT_FALSE(d.state.alive_containers());
}

TEST(DocStateTest, DeletionAndExistence) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerIdx l = d.add(normal(1, ContainerType::List), m);
  ContainerIdx inner = d.add(normal(2, ContainerType::Text), l);
  d.set(m, "l", normal(1, ContainerType::List));
  d.get<ListState>(l).insert(0, normal(2, ContainerType::Text), IdFull{1, 1, 1});
  EXPECT_FALSE(d.state.is_container_deleted(inner));
  EXPECT_TRUE(d.state.is_container_alive(normal(2, ContainerType::Text)));
  d.get<MapState>(m).insert(InternalString("l"), MapValue{std::nullopt, 5, 1});
  EXPECT_TRUE(d.state.is_container_deleted(inner));
  EXPECT_FALSE(d.state.is_container_alive(normal(2, ContainerType::Text)));
  // The answer is cached for the chain: an import keeps it, a checkout drops it.
  d.get<MapState>(m).insert(InternalString("l"), MapValue{normal(1, ContainerType::List), 6, 1});
  EXPECT_TRUE(d.state.is_container_deleted(inner));
  ASSERT_TRUE(d.state.apply_diff(StateDiffBatch{}, DiffApplyMode::Import));
  EXPECT_TRUE(d.state.is_container_deleted(inner));
  ASSERT_TRUE(d.state.apply_diff(StateDiffBatch{}, DiffApplyMode::Checkout));
  EXPECT_FALSE(d.state.is_container_deleted(inner));
  EXPECT_TRUE(d.state.does_container_exist(root("never", ContainerType::Text)));
  EXPECT_FALSE(d.state.does_container_exist(normal(77, ContainerType::Map)));
}

// Damaged container bytes inside a well-formed section: loading refuses them
// or every read answers, and nothing stops the program.
TEST(DocStateTest, RandomlyDamagedContainersNeverStopTheReads) {
  Doc source;
  build_every_kind(source);
  KvWrapper kv = new_state_kv();
  ASSERT_TRUE(kv.import_all(source.state.export_state()));
  std::vector<KvEntry> entries = kv.entries();
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    KvWrapper damaged = new_state_kv();
    for (const auto& [key, value] : entries) {
      Bytes v = value.to_vec();
      if (rng() % 3 == 0 && !v.empty()) {
        for (int k = 0, n = 1 + rng() % 3; k < n; ++k) v[rng() % v.size()] = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0) v.resize(rng() % v.size());
      }
      damaged.set(key, SharedBytes(std::move(v)));
    }
    Doc d;
    if (!d.state.import_state(damaged.export_all(), d.oplog)) continue;
    (void)d.state.get_deep_value();
    (void)d.state.alive_containers();
    (void)d.state.get_all_container_value_flat();
    Doc again;
    auto reloaded = again.state.import_state(d.state.export_state(), again.oplog);
    EXPECT_TRUE(reloaded) << reloaded.error().message();
  }
}

TEST(DocStateTest, DeepValuesWithIdentitiesWrapEveryContainerThatHasAValue) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerIdx list = d.add(normal(1, ContainerType::List), m);
  d.add(normal(2, ContainerType::Text), m);
  d.set(m, "l", normal(1, ContainerType::List));
  d.set(m, "absent", normal(2, ContainerType::Text));
  d.get<ListState>(list).insert(0, SevoValue("v"), IdFull{1, 1, 1});
  auto wrapped = [](std::string cid, SevoValue value) {
    return SevoValue::map_from({{"cid", SevoValue(std::move(cid))}, {"value", std::move(value)}});
  };
  SevoValue expected = SevoValue::map_from(
      {{"m", wrapped("idx:" + std::to_string(m.to_index()) + ", id:cid:root-m:Map",
                     SevoValue::map_from({{"l", wrapped("idx:" + std::to_string(list.to_index()) + ", id:cid:1@1:List",
                                                        SevoValue(std::vector<SevoValue>{SevoValue("v")}))},
                                          // No state: the type's default, unwrapped.
                                          {"absent", SevoValue("")}}))}});
  EXPECT_EQ(d.state.get_deep_value_with_id(), expected) << to_json(d.state.get_deep_value_with_id());
  EXPECT_EQ(d.state.get_container_deep_value_with_id(list),
            wrapped("idx:" + std::to_string(list.to_index()) + ", id:cid:1@1:List",
                    SevoValue(std::vector<SevoValue>{SevoValue("v")})));
  // The plain form is unchanged by the shared walk.
  EXPECT_EQ(d.state.get_deep_value()["m"]["l"], SevoValue(std::vector<SevoValue>{SevoValue("v")}));
}

TEST(DocStateTest, CursorsResolveToCurrentIndices) {
  Doc d;
  ContainerID list = root("l", ContainerType::List);
  ContainerID movable = root("ml", ContainerType::MovableList);
  ContainerID text = root("t", ContainerType::Text);
  ContainerID map = root("m", ContainerType::Map);
  ListState& l = d.get<ListState>(d.add(list));
  l.insert(0, SevoValue(1), IdFull{1, 10, 10});
  l.insert(1, SevoValue(2), IdFull{1, 11, 11});
  l.insert(0, SevoValue(0), IdFull{1, 12, 12});
  MovableListState& ml = d.get<MovableListState>(d.add(movable));
  auto elem = [](Counter c) {
    return std::make_pair(IdLp{1, static_cast<Lamport>(c)},
                          MovableListState::Element{SevoValue(c), IdLp{1, static_cast<Lamport>(c)}, IdLp{1, static_cast<Lamport>(c)}});
  };
  ASSERT_TRUE(ml.push_list_item(IdFull{1, 20, 20}, elem(20)));
  ASSERT_TRUE(ml.push_list_item(IdFull{1, 21, 21}, std::nullopt));  // holds no element any more
  ASSERT_TRUE(ml.push_list_item(IdFull{1, 22, 22}, elem(22)));
  put_text(d, d.add(text), "hello", IdFull{1, 30, 30});
  d.set(d.add(map), "k", SevoValue(1));

  struct Case {
    const ContainerID* container;
    std::optional<ID> id;
    bool left;
    std::optional<size_t> expected;
  };
  const Case cases[] = {
      {&list, ID{1, 11}, false, 2},
      {&list, ID{1, 12}, false, 0},
      {&list, ID{1, 99}, false, std::nullopt},
      {&list, std::nullopt, true, 0},
      {&list, std::nullopt, false, 3},
      {&movable, ID{1, 20}, false, 0},
      {&movable, ID{1, 21}, false, 1},
      {&movable, ID{1, 22}, false, 1},
      {&movable, ID{1, 99}, false, std::nullopt},
      {&movable, std::nullopt, false, 2},
      {&text, ID{1, 32}, false, 2},
      {&text, std::nullopt, false, 5},
      {&text, std::nullopt, true, 0},
      {&map, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.state.get_relative_position(*c.container, c.id, c.left, true), c.expected)
        << c.container->to_string() << " " << (c.id ? c.id->to_string() : "end");
  }
  ContainerID absent = normal(77, ContainerType::List);
  EXPECT_EQ(d.state.get_relative_position(absent, std::nullopt, false, true), std::nullopt);
  EXPECT_TRUE(d.arena.id_to_idx(absent).has_value());
}

TEST(DocStateTest, StateComparisonNamesTheFirstDifference) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerIdx list = d.add(normal(1, ContainerType::List), m);
  d.set(m, "l", normal(1, ContainerType::List));
  d.get<ListState>(list).insert(0, SevoValue("a"), IdFull{1, 1, 1});
  SharedArena fork_arena;
  Configure fork_config;
  auto fork = d.state.fork_with_new_peer_id({}, fork_arena, fork_config);
  EXPECT_TRUE(check_state_equal(d.state, *fork));
  // A container that exists on one side only but is empty changes nothing.
  d.get<ListState>(d.add(root("empty", ContainerType::List)));
  EXPECT_TRUE(check_state_equal(d.state, *fork));

  d.get<ListState>(list).insert(1, SevoValue("b"), IdFull{1, 2, 2});
  auto differ = check_state_equal(d.state, *fork);
  ASSERT_FALSE(differ);
  EXPECT_NE(differ.error().message().find("[self!=other] id: cid:1@1:List, path: [(cid:root-m:Map, m), "
                                          "(cid:1@1:List, l)], self=[\"a\",\"b\"], other=[\"a\"]"),
            std::string::npos)
      << differ.error().message();

  SharedArena later_arena;
  auto later = d.state.fork_with_new_peer_id({}, later_arena, fork_config);
  d.set(d.add(root("only", ContainerType::Map)), "x", SevoValue(1));
  auto missing = check_state_equal(*later, d.state);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find(
                "id: cid:root-only:Map, path: [(cid:root-only:Map, only)] is missing, value={\"x\":1}"),
            std::string::npos)
      << missing.error().message();
}

support::ByteView key_of(const Bytes& bytes) { return support::ByteView(bytes.data(), bytes.size()); }

TEST(DocStateTest, ShallowExportCutsTheStateOverItsStartLayer) {
  Doc d;
  ContainerIdx a = d.add(root("a", ContainerType::Map));
  ContainerIdx b = d.add(root("b", ContainerType::Map));
  ContainerIdx own = d.add(normal(5, ContainerType::Map), b);
  d.set(a, "k", SevoValue(1));
  d.set(b, "k", SevoValue(1));
  d.set(b, "own", normal(5, ContainerType::Map));
  d.set(own, "k", SevoValue(1));
  auto alive = d.state.alive_containers();
  ASSERT_TRUE(alive);
  std::set<SharedBytes> keys = d.state.alive_container_keys(**alive);
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_FALSE(DocState::contains_unknown_kind(**alive));
  EXPECT_TRUE(DocState::contains_unknown_kind({ContainerIdx::from_index_and_type(0, ContainerType::unknown(9))}));

  KvWrapper start = d.state.flushed_store_copy();
  EXPECT_EQ(stored_keys(start), keys);
  EXPECT_TRUE(stored_keys(new_state_kv()).empty());
  d.set(b, "k", SevoValue(2), 2);
  d.set(own, "k", SevoValue(2), 2);
  // The start version's own op (1@5) created `own`: it stays in the start layer.
  SharedBytes over = d.state.export_state_over(start, {}, Frontiers(ID{1, 5}));
  KvWrapper read = new_state_kv();
  ASSERT_TRUE(read.import_all(over));
  EXPECT_FALSE(read.contains_key(key_of(root("a", ContainerType::Map).to_bytes())));
  EXPECT_TRUE(read.contains_key(key_of(root("b", ContainerType::Map).to_bytes())));
  EXPECT_FALSE(read.contains_key(key_of(normal(5, ContainerType::Map).to_bytes())));

  std::set<SharedBytes> only_a = {SharedBytes(root("a", ContainerType::Map).to_bytes())};
  SharedBytes root_bytes = DocState::export_shallow_root(start, only_a, Frontiers(ID{1, 5}));
  KvWrapper root_read = new_state_kv();
  ASSERT_TRUE(root_read.import_all(root_bytes));
  EXPECT_TRUE(root_read.contains_key(key_of(root("a", ContainerType::Map).to_bytes())));
  EXPECT_FALSE(root_read.contains_key(key_of(root("b", ContainerType::Map).to_bytes())));
  auto fr = root_read.get(support::as_bytes(kFrontiersKey));
  ASSERT_TRUE(fr);
  EXPECT_EQ(Bytes(fr->view().begin(), fr->view().end()), Frontiers(ID{1, 5}).encode());
}

}  // namespace
}  // namespace sevo

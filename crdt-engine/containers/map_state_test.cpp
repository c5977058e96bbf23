#include "sevo/containers/map_state.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "test_support.h"

namespace sevo {
namespace {

using testing::context;
using testing::FakeDoc;

MapValue reg(std::optional<SevoValue> v, Lamport l, PeerID p) { return MapValue{std::move(v), l, p}; }

struct Fixture {
  std::shared_ptr<FakeDoc> doc = std::make_shared<FakeDoc>();
  ContainerIdx idx = doc->arena().register_container(ContainerID::root("m", ContainerType::Map));
};

std::vector<std::string> keys_in_order(const MapState& s) {
  std::vector<std::string> out;
  s.entries().for_each([&](const InternalString& k, const MapValue&) { out.emplace_back(k.as_str()); });
  return out;
}

TEST(MapStateTest, FormsSwitchAndKeysStayInByteOrder) {
  MapState s(ContainerIdx{});
  for (const char* k : {"b", "ab", "a", "c"}) s.insert(k, reg(SevoValue(1), 1, 1));
  EXPECT_FALSE(s.entries().is_large());
  EXPECT_EQ(keys_in_order(s), (std::vector<std::string>{"a", "ab", "b", "c"}));
  s.insert("aa", reg(SevoValue(2), 2, 1));
  EXPECT_TRUE(s.entries().is_large());
  EXPECT_EQ(keys_in_order(s), (std::vector<std::string>{"a", "aa", "ab", "b", "c"}));
  s.remove("c");
  EXPECT_FALSE(s.entries().is_large());
  EXPECT_EQ(keys_in_order(s), (std::vector<std::string>{"a", "aa", "ab", "b"}));
  EXPECT_EQ(s.present_count(), 4u);
}

TEST(MapStateTest, DeletedKeyKeepsItsRegister) {
  Fixture f;
  MapState s(f.idx);
  ContainerID child = ContainerID::normal(3, 4, ContainerType::List);
  RawOp set{IdFull{7, 10, 0}, f.idx, RawOpContent{MapSet{"k", SevoValue(child)}}};
  ASSERT_TRUE(s.apply_local_op(set, Op{}));
  EXPECT_TRUE(s.contains_child(child));
  EXPECT_EQ(s.get_child_index(child), Index::key("k"));
  RawOp del{IdFull{9, 11, 0}, f.idx, RawOpContent{MapSet{"k", std::nullopt}}};
  auto r = s.apply_local_op(del, Op{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->removed_children, std::vector<ContainerID>{child});
  EXPECT_FALSE(s.contains_child(child));
  EXPECT_EQ(s.get("k"), nullptr);
  EXPECT_EQ(s.get_last_edit_peer("k"), 9u);
  EXPECT_EQ(s.get_value(), SevoValue(ValueMap{}));
  EXPECT_FALSE(s.is_state_empty());
  Diff d = s.to_diff(*f.doc);
  ASSERT_EQ(d.as_map()->updated.size(), 1u);
  EXPECT_FALSE(d.as_map()->updated.at("k").value.has_value());
}

TEST(MapStateTest, ImportKeepsTheGreaterRegister) {
  Fixture f;
  struct Case {
    DiffApplyMode mode;
    MapValue incoming;
    bool applied;
  };
  // The state holds "k" = 1 written at (Lamport 5, peer 1).
  std::vector<Case> cases = {
      {DiffApplyMode::Import, reg(SevoValue(2), 4, 9), false},  // lower Lamport
      {DiffApplyMode::Import, reg(SevoValue(2), 5, 2), true},   // equal Lamport, higher peer
      {DiffApplyMode::Import, reg(SevoValue(2), 5, 0), false},  // equal Lamport, lower peer
      {DiffApplyMode::ImportGreaterUpdates, reg(SevoValue(2), 5, 0), false},
      {DiffApplyMode::Import, reg(SevoValue(1), 5, 1), true},   // the same pair applies again
      {DiffApplyMode::Checkout, reg(SevoValue(2), 1, 1), true},  // no comparison
      {DiffApplyMode::Linear, reg(SevoValue(2), 1, 1), true},
      {DiffApplyMode::Import, reg(std::nullopt, 6, 0), true},  // a delete competes alike
  };
  for (const Case& c : cases) {
    MapState s(f.idx);
    s.insert("k", reg(SevoValue(1), 5, 1));
    MapDelta d{{"k", c.incoming}};
    Diff out = s.apply_diff_and_convert(StateDiff(std::move(d)), context(f.doc, c.mode));
    EXPECT_EQ(out.as_map()->updated.count("k"), c.applied ? 1u : 0u);
    EXPECT_EQ(*s.entries().get("k") == c.incoming, c.applied);
  }
  // An identical register applies again and is reported.
  MapState s(f.idx);
  s.insert("k", reg(SevoValue(1), 5, 1));
  MapDelta same{{"k", reg(SevoValue(1), 5, 1)}};
  EXPECT_EQ(s.apply_diff_and_convert(StateDiff(std::move(same)), context(f.doc, DiffApplyMode::Import)).as_map()->updated.size(), 1u);
}

TEST(MapStateTest, CheckoutRemovesKeysAndEventsCarryHandlers) {
  Fixture f;
  MapState s(f.idx);
  ContainerID child = ContainerID::normal(1, 1, ContainerType::Text);
  s.insert("gone", reg(SevoValue(1), 1, 1));
  MapDelta d{{"gone", std::nullopt}, {"c", reg(SevoValue(child), 2, 1)}};
  Diff out = s.apply_diff_and_convert(StateDiff(std::move(d)), context(f.doc, DiffApplyMode::Checkout));
  const auto& u = out.as_map()->updated;
  EXPECT_EQ(u.at("gone").idlp, (IdLp{0, UINT32_MAX}));
  EXPECT_FALSE(u.at("gone").value);
  ASSERT_TRUE(u.at("c").value && u.at("c").value->handler());
  EXPECT_EQ(u.at("c").value->handler()->id(), child);
  EXPECT_EQ(s.entries().get("gone"), nullptr);
  EXPECT_EQ(s.get_child_containers(), std::vector<ContainerID>{child});
}

TEST(MapStateTest, KeyRemovalsAreRefusedOutsideACheckout) {
  MapState s(ContainerIdx{});
  const StateDiff removal(MapDelta{{"k", std::nullopt}, {"set", reg(SevoValue(1), 1, 1)}});
  const StateDiff sets_only(MapDelta{{"set", reg(SevoValue(1), 1, 1)}});
  for (DiffApplyMode mode : {DiffApplyMode::Checkout, DiffApplyMode::Import, DiffApplyMode::ImportGreaterUpdates,
                             DiffApplyMode::Linear}) {
    auto r = s.validate_diff_in_mode(removal, mode);
    EXPECT_EQ(static_cast<bool>(r), mode == DiffApplyMode::Checkout) << static_cast<int>(mode);
    if (!r) {
      EXPECT_EQ(r.error().message(), "Unknown Error (map diff removes the key \"k\" outside a checkout)");
    }
    EXPECT_TRUE(s.validate_diff_in_mode(sets_only, mode));
  }
}

TEST(MapStateTest, RandomOpsMatchAPlainMapAndSnapshotsRoundTrip) {
  std::mt19937 rng(5);
  Fixture f;
  for (int round = 0; round < 20; ++round) {
    MapState s(f.idx);
    std::map<std::string, MapValue> model;
    for (Lamport l = 0; l < 100; ++l) {
      std::string key(1 + rng() % 3, static_cast<char>('a' + rng() % 3));
      std::optional<SevoValue> v;
      switch (rng() % 4) {
        case 0: break;
        case 1: v = SevoValue(static_cast<int64_t>(rng() % 5)); break;
        // A child container sits under one key only: each op makes its own.
        case 2: v = SevoValue(ContainerID::normal(1, static_cast<Counter>(l), ContainerType::Map)); break;
        default: v = SevoValue("s" + std::to_string(rng() % 4));
      }
      MapValue r{v, l, rng() % 4};
      RawOp op{IdFull{r.peer, l, 0}, f.idx, RawOpContent{MapSet{key, v}}};
      ASSERT_TRUE(s.apply_local_op(op, Op{}));
      model[key] = r;
    }
    ValueMap want;
    for (const auto& [k, r] : model)
      if (r.value) want.emplace(k, *r.value);
    EXPECT_EQ(s.get_value(), SevoValue(want));
    for (const auto& [k, r] : model) EXPECT_EQ(*s.entries().get(k), r);
    size_t children = 0;
    for (const auto& [k, r] : model) {
      if (!r.value || !r.value->is_container()) continue;
      ++children;
      EXPECT_TRUE(s.contains_child(*r.value->as_container()));
    }
    EXPECT_EQ(s.get_child_containers().size(), children);

    support::Bytes bytes;
    s.encode_snapshot(bytes);
    auto value = MapState::decode_value(bytes);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->first, SevoValue(want));
    auto back = MapState::decode_snapshot_fast(f.idx, value->first, value->second);
    ASSERT_TRUE(back) << back.error().message();
    support::Bytes again;
    back->encode_snapshot(again);
    EXPECT_EQ(bytes, again);
  }
}

TEST(MapSnapshotTest, ExampleBytesAndMalformedInput) {
  MapState s(ContainerIdx{});
  s.insert("a", reg(SevoValue(true), 3, 0x11));
  s.insert("b", reg(std::nullopt, 7, 0x22));
  support::Bytes b;
  s.encode_snapshot(b);
  EXPECT_EQ(testing::hex(b),
            "01" "0161" "0101"         // value map {"a": true}
            "01" "0162"                // deleted keys ["b"]
            "02" "1100000000000000" "2200000000000000"
            "0003" "0107");
  MapState empty(ContainerIdx{});
  support::Bytes e;
  empty.encode_snapshot(e);
  EXPECT_EQ(testing::hex(e), "000000");

  struct Case {
    std::string hex;
    std::string error;
  };
  std::vector<Case> cases = {
      {"01016101", "Decode map value failed"},
      {"0102ff", "Decode map value failed"},
      {"00" "05", "Decode map keys_with_none_value failed"},
      {"00" "0101ff", "Decode map keys_with_none_value failed"},
      {"00" "0101" "62" "ff", "Decode map state failed: invalid peer table length"},
      {"00" "0101" "62" "02" "11", "Decode map state failed: truncated peer table"},
      {"00" "0101" "62" "01" "1100000000000000" "01", "Decode map state failed: invalid integer"},
      {"00" "0101" "62" "01" "1100000000000000" "01" "07", "Decode map state failed: peer index out of range"},
      {"00" "0101" "62" "01" "1100000000000000" "00" "8080808010", "Decode map state failed: lamport overflow"},
      {"00" "0101" "62" "01" "1100000000000000" "00" "07" "00", "Decode map state failed"},
      {"00" "00" "80808080808080808080", "Decode map state failed: invalid peer table length"},
      {"00" "00" "8080808080808080802000", "Decode map state failed: invalid peer table length"},
  };
  for (const Case& c : cases) {
    support::Bytes in = testing::unhex(c.hex);
    auto v = MapState::decode_value(in);
    std::string got;
    if (!v) {
      got = v.error().text();
    } else {
      auto st = MapState::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
      got = st ? "ok" : st.error().text();
    }
    EXPECT_EQ(got, c.error) << c.hex;
  }
}

TEST(MapDiffCalculatorTest, KeepsTheGreaterRegisterPerKey) {
  auto make_op = [](std::string key, std::optional<SevoValue> v) {
    return Op{0, ContainerIdx{}, InnerContent{MapSet{InternalString(key), std::move(v)}}};
  };
  Op a = make_op("k", SevoValue(1)), b = make_op("k", SevoValue(2)), c = make_op("k", std::nullopt);
  auto rich = [](const Op& op, PeerID peer, Lamport l) { return RichOp{&op, peer, l, 0, 0, 1}; };
  MapDiffCalculator calc;
  calc.start_tracking(DiffApplyMode::Checkout);
  calc.apply_change(rich(a, 1, 1));
  EXPECT_TRUE(calc.changed().empty());
  calc.start_tracking(DiffApplyMode::Linear);
  calc.apply_change(rich(b, 1, 5));
  calc.apply_change(rich(a, 1, 4));  // older: dropped
  EXPECT_EQ(calc.changed().at("k").value, SevoValue(2));
  calc.apply_change(rich(a, 2, 5));  // equal Lamport, higher peer
  EXPECT_EQ(calc.changed().at("k").value, SevoValue(1));
  calc.apply_change(rich(c, 0, 9));
  MapDelta d = calc.take_changed();
  EXPECT_EQ(d.at("k"), reg(std::nullopt, 9, 0));
  EXPECT_EQ(calc.mode(), DiffApplyMode::Checkout);
  calc.apply_change(rich(a, 1, 20));
  EXPECT_TRUE(calc.changed().empty());
}

TEST(MapDiffCalculatorTest, DiffBetweenVersions) {
  std::unordered_map<InternalString, MapValue> from{{"gone", reg(SevoValue(1), 1, 1)},
                                                    {"same", reg(SevoValue(1), 2, 1)},
                                                    {"equal", reg(SevoValue(1), 3, 1)},
                                                    {"changed", reg(SevoValue(1), 4, 1)}};
  std::unordered_map<InternalString, MapValue> to{{"same", reg(SevoValue(1), 2, 1)},
                                                  {"equal", reg(SevoValue(1), 9, 2)},
                                                  {"changed", reg(SevoValue(2), 5, 1)},
                                                  {"new", reg(SevoValue(3), 6, 1)}};
  MapDelta d = MapDiffCalculator::diff_between(from, to);
  EXPECT_EQ(d.size(), 4u);
  EXPECT_EQ(d.at("gone"), std::nullopt);
  EXPECT_FALSE(d.count("same"));
  // Equal values from another op still carry the winning register.
  EXPECT_EQ(d.at("equal"), reg(SevoValue(1), 9, 2));
  EXPECT_EQ(d.at("changed"), reg(SevoValue(2), 5, 1));
  EXPECT_EQ(d.at("new"), reg(SevoValue(3), 6, 1));
}

}  // namespace
}  // namespace sevo

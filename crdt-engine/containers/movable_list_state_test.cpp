#include "sevo/containers/movable_list_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "test_support.h"

namespace sevo {
namespace {

using testing::context;
using testing::FakeDoc;
using K = ListIndexKind;

RawOp ml_insert(size_t pos, std::vector<SevoValue> values, IdFull id) {
  return RawOp{id, ContainerIdx{}, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_values(std::move(values)), pos}}}};
}
RawOp ml_delete(int64_t pos, int64_t len) {
  return RawOp{IdFull{}, ContainerIdx{}, RawOpContent{ListOp{DeleteSpanWithId{IdFull{}, DeleteSpan{pos, len}}}}};
}
RawOp ml_move(uint32_t from, uint32_t to, IdLp elem, IdFull id) {
  return RawOp{id, ContainerIdx{}, RawOpContent{ListOp{ListMove{from, elem, to}}}};
}
RawOp ml_set(IdLp elem, SevoValue v, IdFull id) {
  return RawOp{id, ContainerIdx{}, RawOpContent{ListOp{ListSet{elem, std::move(v)}}}};
}

std::vector<SevoValue> values_of(const MovableListState& s) { return s.get_value().as_list()->get(); }

support::Bytes round_trip(const MovableListState& s) {
  support::Bytes bytes;
  s.encode_snapshot(bytes);
  auto v = MovableListState::decode_value(bytes);
  EXPECT_TRUE(v);
  auto back = MovableListState::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
  EXPECT_TRUE(back) << back.error().message();
  support::Bytes again;
  back->encode_snapshot(again);
  EXPECT_EQ(bytes, again);
  EXPECT_EQ(back->get_value(), s.get_value());
  return bytes;
}

TEST(MovableListStateTest, LocalInsertMoveSetDelete) {
  MovableListState s(ContainerIdx{});
  EXPECT_TRUE(s.is_state_empty());
  ASSERT_TRUE(s.apply_local_op(ml_insert(0, {"a", "b", "c"}, IdFull{7, 20, 10}), Op{}));
  for (size_t i = 0; i < 3; ++i) {
    IdLp e{7, 20 + static_cast<Lamport>(i)};
    EXPECT_EQ(s.get_elem_id_at(i, K::User), e);
    EXPECT_EQ(s.element(e)->value_id, e);
  }
  // Move the first element behind the third: b, c, a; the old item goes.
  ASSERT_TRUE(s.apply_local_op(ml_move(0, 2, IdLp{7, 20}, IdFull{8, 30, 0}), Op{}));
  EXPECT_EQ(values_of(s), (std::vector<SevoValue>{"b", "c", "a"}));
  EXPECT_EQ(s.op_len(), 3u);
  EXPECT_EQ(s.get_last_mover_at(2), 8u);
  EXPECT_EQ(s.get_creator_at(2), 7u);
  ContainerID child = ContainerID::normal(1, 1, ContainerType::Text);
  ASSERT_TRUE(s.apply_local_op(ml_set(IdLp{7, 21}, SevoValue(child), IdFull{9, 31, 0}), Op{}));
  EXPECT_EQ(s.get_last_editor_at(0), 9u);
  EXPECT_EQ(s.get_child_index(child), Index::seq(0));
  auto r = s.apply_local_op(ml_set(IdLp{7, 21}, SevoValue(1), IdFull{9, 32, 1}), Op{});
  EXPECT_EQ(r->removed_children, std::vector<ContainerID>{child});
  EXPECT_FALSE(s.contains_child(child));
  ASSERT_TRUE(s.apply_local_op(ml_insert(3, {"d"}, IdFull{7, 40, 13}), Op{}));
  // A backward span of 2 at 3 removes positions 2 and 3.
  ASSERT_TRUE(s.apply_local_op(ml_delete(3, -2), Op{}));
  EXPECT_EQ(values_of(s), (std::vector<SevoValue>{1, "c"}));
  EXPECT_EQ(s.op_len(), 2u);
  round_trip(s);
}

TEST(MovableListStateTest, IndexKindsAroundInvisibleItems) {
  MovableListState s(ContainerIdx{});
  ASSERT_TRUE(s.push_list_item(IdFull{1, 1, 1}, std::nullopt));
  ASSERT_TRUE(s.push_list_item(IdFull{1, 2, 2}, std::pair<IdLp, MovableListState::Element>(IdLp{1, 2}, {SevoValue(5), IdLp{1, 2}, {}})));
  ASSERT_TRUE(s.push_list_item(IdFull{1, 3, 3}, std::nullopt));
  EXPECT_EQ(s.op_len(), 3u);
  EXPECT_EQ(s.user_len(), 1u);
  EXPECT_EQ(s.convert_index(0, K::User, K::Op), 1u);
  EXPECT_EQ(s.convert_index(0, K::Op, K::User), 0u);
  EXPECT_EQ(s.convert_index(1, K::Op, K::User), 0u);
  EXPECT_EQ(s.convert_index(2, K::Op, K::User), 1u);
  EXPECT_EQ(s.convert_index(3, K::Op, K::User), 1u);
  EXPECT_EQ(s.convert_index(2, K::User, K::Op), std::nullopt);
  EXPECT_EQ(s.get(0, K::User), SevoValue(5));
  EXPECT_EQ(s.get(1, K::User), std::nullopt);
  MovableListState empty(ContainerIdx{});
  EXPECT_EQ(empty.convert_index(0, K::User, K::Op), 0u);
  EXPECT_EQ(empty.convert_index(1, K::User, K::Op), std::nullopt);
  MovableListState only_dead(ContainerIdx{});
  ASSERT_TRUE(only_dead.push_list_item(IdFull{1, 1, 1}, std::nullopt));
  EXPECT_FALSE(only_dead.is_state_empty());
  round_trip(only_dead);
}

TEST(MovableListStateTest, RandomLocalOpsMatchAVector) {
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    MovableListState s(ContainerIdx{});
    std::vector<std::pair<IdLp, SevoValue>> model;
    Lamport lamport = 1;
    for (int step = 0; step < 80; ++step) {
      int kind = model.empty() ? 0 : static_cast<int>(rng() % 4);
      IdFull id{1 + rng() % 3, lamport, static_cast<Counter>(lamport)};
      if (kind == 0) {
        size_t pos = rng() % (model.size() + 1), n = 1 + rng() % 3;
        std::vector<SevoValue> vals;
        for (size_t k = 0; k < n; ++k) vals.push_back(SevoValue(static_cast<int64_t>(rng() % 1000)));
        ASSERT_TRUE(s.apply_local_op(ml_insert(pos, vals, id), Op{}));
        for (size_t k = 0; k < n; ++k)
          model.insert(model.begin() + static_cast<ptrdiff_t>(pos + k), {IdLp{id.peer, lamport + static_cast<Lamport>(k)}, vals[k]});
        lamport += static_cast<Lamport>(n);
        continue;
      }
      ++lamport;
      size_t i = rng() % model.size();
      if (kind == 1) {
        size_t j = rng() % model.size();
        // Local ops address op positions; local moves and deletes leave no
        // invisible item, so they equal user positions here.
        ASSERT_TRUE(s.apply_local_op(ml_move(static_cast<uint32_t>(i), static_cast<uint32_t>(j), model[i].first, id), Op{}));
        auto e = model[i];
        model.erase(model.begin() + static_cast<ptrdiff_t>(i));
        model.insert(model.begin() + static_cast<ptrdiff_t>(j), e);
      } else if (kind == 2) {
        SevoValue v(static_cast<int64_t>(rng() % 1000));
        ASSERT_TRUE(s.apply_local_op(ml_set(model[i].first, v, id), Op{}));
        model[i].second = v;
      } else {
        ASSERT_TRUE(s.apply_local_op(ml_delete(static_cast<int64_t>(i), 1), Op{}));
        model.erase(model.begin() + static_cast<ptrdiff_t>(i));
      }
      ASSERT_EQ(s.user_len(), model.size());
      ASSERT_EQ(s.op_len(), model.size());
      for (size_t k = 0; k < model.size(); ++k) {
        ASSERT_EQ(s.get_elem_id_at(k, K::User), model[k].first);
        ASSERT_EQ(s.get(k, K::User), model[k].second);
      }
    }
    round_trip(s);
  }
}

struct ImportFixture {
  std::shared_ptr<FakeDoc> doc = std::make_shared<FakeDoc>();
  MovableListState s{ContainerIdx{}};
  ImportFixture() { EXPECT_TRUE(s.apply_local_op(ml_insert(0, {"a", "b", "c"}, IdFull{1, 10, 0}), Op{})); }
  Diff apply(MovableListInnerDelta d, DiffApplyMode mode = DiffApplyMode::Import) {
    return s.apply_diff_and_convert(StateDiff(std::move(d)), context(doc, mode));
  }
};

std::string event_text(const Diff& d) {
  std::ostringstream os;
  os << *d.as_list();
  return os.str();
}

TEST(MovableListDiffTest, ImportedMoveIsInsertThenDelete) {
  ImportFixture f;
  MovableListInnerDelta d;
  d.list = {{MovableListDeltaItem::Kind::Retain, 3, {}}, {MovableListDeltaItem::Kind::Insert, 0, {IdFull{2, 20, 0}}}};
  d.elements[IdLp{1, 10}] = ElementDelta{IdLp{2, 20}, SevoValue(), false, std::nullopt};
  Diff out = f.apply(std::move(d));
  EXPECT_EQ(values_of(f.s), (std::vector<SevoValue>{"b", "c", "a"}));
  // retain 0: insert "a" at 3 of the old sequence, then delete at 0.
  ListDiff expect;
  expect.push_delete(1);
  expect.push_retain(2);
  expect.push_insert(ListDiffRun{ValueOrHandler(SevoValue("a"))}, ListDeltaMeta{true});
  EXPECT_EQ(event_text(out), event_text(Diff(std::move(expect))));
  EXPECT_EQ(f.s.op_len(), 4u);  // the old item stays, invisible
  round_trip(f.s);
}

TEST(MovableListDiffTest, ImportKeepsGreaterSetsAndIgnoresEqualValues) {
  ImportFixture f;
  f.s.set_element_value(IdLp{1, 11}, SevoValue("B"), IdLp{5, 50});
  MovableListInnerDelta older;
  older.elements[IdLp{1, 11}] = ElementDelta{std::nullopt, SevoValue("x"), true, IdLp{9, 40}};
  Diff out = f.apply(std::move(older));
  EXPECT_TRUE(out.as_list()->is_empty());
  EXPECT_EQ(f.s.get(1, K::User), SevoValue("B"));
  // The same value from a greater op: no event, but its id wins.
  MovableListInnerDelta same;
  same.elements[IdLp{1, 11}] = ElementDelta{std::nullopt, SevoValue("B"), true, IdLp{3, 60}};
  EXPECT_TRUE(f.apply(std::move(same)).as_list()->is_empty());
  EXPECT_EQ(f.s.get_last_editor_at(1), 3u);
  MovableListInnerDelta newer;
  newer.elements[IdLp{1, 11}] = ElementDelta{std::nullopt, SevoValue("y"), true, IdLp{1, 70}};
  Diff ev = f.apply(std::move(newer));
  EXPECT_EQ(f.s.get(1, K::User), SevoValue("y"));
  EXPECT_FALSE(ev.as_list()->is_empty());
}

TEST(MovableListDiffTest, MoveAcrossADeletionOfItsItem) {
  ImportFixture f;
  MovableListInnerDelta d;
  // Delete a's item and move a to the end in the same diff.
  d.list = {{MovableListDeltaItem::Kind::Delete, 1, {}},
            {MovableListDeltaItem::Kind::Retain, 2, {}},
            {MovableListDeltaItem::Kind::Insert, 0, {IdFull{2, 20, 0}}}};
  d.elements[IdLp{1, 10}] = ElementDelta{IdLp{2, 20}, SevoValue(), false, std::nullopt};
  Diff out = f.apply(std::move(d));
  EXPECT_EQ(values_of(f.s), (std::vector<SevoValue>{"b", "c", "a"}));
  ListDiff expect;
  expect.push_delete(1);
  expect.push_retain(2);
  expect.push_insert(ListDiffRun{ValueOrHandler(SevoValue("a"))}, ListDeltaMeta{true});
  EXPECT_EQ(event_text(out), event_text(Diff(std::move(expect))));
}

TEST(MovableListDiffTest, ValidateRejectsDiffsThatDoNotFit) {
  ImportFixture f;
  using I = MovableListDeltaItem;
  struct Case {
    MovableListInnerDelta d;
    bool ok;
  };
  std::vector<Case> cases(5);
  cases[0].d.list = {{I::Kind::Retain, 4, {}}};
  cases[1].d.list = {{I::Kind::Retain, 2, {}}, {I::Kind::Delete, 1, {}}};
  cases[1].ok = true;
  cases[2].d.list = {{I::Kind::Insert, 0, {IdFull{1, 10, 0}}}};  // an item id the state holds
  cases[3].d.elements[IdLp{4, UINT32_MAX}] = ElementDelta{IdLp{1, 10}, SevoValue(), false, IdLp{1, 1}};
  cases[4].d.elements[IdLp{4, 4}] = ElementDelta{std::nullopt, SevoValue(1), true, IdLp{4, 4}};  // new, no position
  for (Case& c : cases) EXPECT_EQ(static_cast<bool>(f.s.validate_diff(StateDiff(MovableListInnerDelta(c.d)))), c.ok);
}

// Two replicas move elements of one 10k list concurrently; every replica
// that receives both batches, in either order, ends with the same list.
TEST(MovableListDiffTest, TenThousandConcurrentMovesConverge) {
  constexpr size_t kN = 10000, kMoves = 10000;
  std::mt19937 rng(23);
  auto doc = std::make_shared<FakeDoc>();
  MovableListState base(ContainerIdx{});
  std::vector<SevoValue> vals;
  for (size_t i = 0; i < kN; ++i) vals.push_back(SevoValue(static_cast<int64_t>(i)));
  ASSERT_TRUE(base.apply_local_op(ml_insert(0, vals, IdFull{1, 0, 0}), Op{}));
  // New items are placed before a base item (slot); within a slot by id.
  struct Move {
    IdFull item;
    IdLp elem;
    size_t slot;
  };
  std::vector<Move> batch[2];
  for (size_t m = 0; m < kMoves; ++m) {
    int r = static_cast<int>(m % 2);
    PeerID peer = 2 + static_cast<PeerID>(r);
    // Both replicas number their moves alike: equal Lamport numbers tie on the peer.
    Lamport l = static_cast<Lamport>(kN + m / 2);
    batch[r].push_back(Move{IdFull{peer, l, static_cast<Counter>(m / 2)}, IdLp{1, static_cast<Lamport>(rng() % kN)}, rng() % (kN + 1)});
  }
  std::map<std::pair<size_t, std::pair<Lamport, PeerID>>, IdFull> order;  // (slot, id) -> item
  for (auto& b : batch)
    for (Move& mv : b) order[{mv.slot, lamport_order(mv.item.idlp())}] = mv.item;
  // The diff of one batch for a state that already holds `have`.
  auto diff_for = [&](int r, bool other_applied) {
    MovableListInnerDelta d;
    auto it = order.begin();
    for (size_t slot = 0; slot <= kN; ++slot) {
      for (; it != order.end() && it->first.first == slot; ++it) {
        bool mine = it->second.peer == 2 + static_cast<PeerID>(r);
        if (mine) {
          if (d.list.empty() || d.list.back().kind != MovableListDeltaItem::Kind::Insert) d.list.push_back({MovableListDeltaItem::Kind::Insert, 0, {}});
          d.list.back().ids.push_back(it->second);
        } else if (other_applied) {
          d.list.push_back({MovableListDeltaItem::Kind::Retain, 1, {}});
        }
      }
      if (slot < kN) d.list.push_back({MovableListDeltaItem::Kind::Retain, 1, {}});
    }
    for (Move& mv : batch[r]) {
      auto& e = d.elements[mv.elem];
      if (!e.pos || lamport_order(*e.pos) < lamport_order(mv.item.idlp())) e.pos = mv.item.idlp();
    }
    return d;
  };
  std::unique_ptr<ContainerState> one = base.fork(Configure()), two = base.fork(Configure());
  ASSERT_TRUE(one->validate_diff(StateDiff(diff_for(0, false))));
  one->apply_diff_and_convert(StateDiff(diff_for(0, false)), context(doc, DiffApplyMode::Import));
  ASSERT_TRUE(one->validate_diff(StateDiff(diff_for(1, true))));
  one->apply_diff_and_convert(StateDiff(diff_for(1, true)), context(doc, DiffApplyMode::Import));
  ASSERT_TRUE(two->apply_diff(StateDiff(diff_for(1, false)), context(doc, DiffApplyMode::Import)));
  ASSERT_TRUE(two->apply_diff(StateDiff(diff_for(0, true)), context(doc, DiffApplyMode::Import)));
  EXPECT_EQ(one->get_value(), two->get_value());
  EXPECT_EQ(one->get_value().as_list()->get().size(), kN);
  support::Bytes a, b;
  one->encode_snapshot(a);
  two->encode_snapshot(b);
  EXPECT_EQ(a, b);
}

TEST(MovableListSnapshotTest, MalformedInput) {
  MovableListState s(ContainerIdx{});
  support::Bytes empty;
  s.encode_snapshot(empty);
  EXPECT_EQ(testing::hex(empty), "00" "00" "04" "03" "020100" "020001" "020001" "03" "00" "00" "00" "02" "00" "00" "02" "00" "00");
  struct Case {
    std::string hex;
    std::string error;
  };
  const std::string C = "Decode movable list state failed";
  std::vector<Case> cases = {
      {"00" "00" "03" "03" "020100" "020001" "020001" "03" "00" "00" "00" "02" "00" "00",
       C + ": invalid metadata: " + ColumnarError::serialize_error("expected 4 fields, found 3").message()},
      {"00" "00" "04" "03" "00" "00" "00" "03" "00" "00" "00" "02" "00" "00" "02" "00" "00", C + ": missing sentinel item"},
      {"01" "0101" "00" "04" "03" "020100" "020001" "020001" "03" "00" "00" "00" "02" "00" "00" "02" "00" "00",
       C + ": unused list value"},
      {"00" "00" "04" "03" "020102" "020001" "020001" "03" "00" "00" "00" "02" "00" "00" "02" "00" "00",
       C + ": missing invisible list item id"},
      // One visible item whose element id comes from an extra row with Lamport 0xFFFFFFFF.
      {"01" "0101" "01" "1100000000000000" "04" "03" "020400" "03000101" "020002" "03" "020100" "020100" "020100" "02"
       "020100" "0601feffffff1f" "02" "00" "00",
       C + ": invalid element id"},
      {"00" "01" "1122", C + ": truncated peer table"},
  };
  for (const Case& c : cases) {
    support::Bytes in = testing::unhex(c.hex);
    auto v = MovableListState::decode_value(in);
    ASSERT_TRUE(v) << c.hex;
    auto st = MovableListState::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
    EXPECT_EQ(st ? "ok" : st.error().text(), c.error) << c.hex;
  }
  auto not_list = MovableListState::decode_snapshot_fast(ContainerIdx{}, SevoValue(ValueMap{}),
                                                        support::ByteView(empty).subspan(1));
  ASSERT_FALSE(not_list);
  EXPECT_EQ(not_list.error().text(), C + ": value is not a list");
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

Op list_op(InnerListOp::Variant v) { return Op{0, ContainerIdx{}, InnerContent{InnerListOp{std::move(v)}}}; }
RichOp rich(const Op& op, PeerID peer, Lamport l) { return RichOp{&op, peer, l, 0, 0, op.atom_len()}; }

TEST(MovableListDiffCalculatorTest, KeepsTheGreatestMoveAndSetPerElement) {
  IdLp e{1, 3};
  Op move = list_op(ListMove{0, e, 2});
  Op set_x = list_op(ListSet{e, SevoValue("x")});
  Op set_y = list_op(ListSet{e, SevoValue("y")});
  Op del = list_op(DeleteSpanWithId{IdFull{}, DeleteSpan{0, 1}});
  // Concurrent moves at Lamport 5 by peers 1 and 2, either order: peer 2 wins.
  for (bool swapped : {false, true}) {
    MovableListDiffCalculator c;
    c.start_tracking(DiffApplyMode::Import);
    c.apply_change(rich(move, swapped ? 2 : 1, 5), {});
    c.apply_change(rich(move, swapped ? 1 : 2, 5), {});
    EXPECT_EQ(c.elements().at(e).pos, (IdLp{2, 5}));
  }
  MovableListDiffCalculator c;
  c.apply_change(rich(move, 1, 5), {});
  c.apply_change(rich(set_x, 1, 8), {});
  c.apply_change(rich(set_y, 1, 7), {});  // older set: no change
  c.apply_change(rich(del, 1, 9), {});    // deletes leave the map alone
  const ElementDelta& d = c.elements().at(e);
  EXPECT_EQ(d.pos, (IdLp{1, 5}));
  EXPECT_EQ(d.value, SevoValue("x"));
  EXPECT_EQ(d.value_id, (IdLp{1, 8}));
  EXPECT_FALSE(d.value_updated);  // the entry was made by the move
  Op ins = list_op(InnerListOp::Insert{SliceRange{0, 2}, 0});
  c.apply_change(rich(ins, 4, 20), {SevoValue(1), SevoValue(2)});
  EXPECT_EQ(c.elements().at(IdLp{4, 21}).value, SevoValue(2));
  EXPECT_TRUE(c.elements().at(IdLp{4, 21}).value_updated);
}

TEST(MovableListHistoryCacheTest, RecordsMovesAndSetsOnly) {
  MovableListHistoryCache h;
  Op move = list_op(ListMove{0, IdLp{1, 3}, 2});
  Op set = list_op(ListSet{IdLp{1, 3}, SevoValue(1)});
  Op ins = list_op(InnerListOp::Insert{SliceRange{0, 1}, 0});
  h.insert(rich(move, 2, 7));
  h.insert(rich(set, 2, 8));
  h.insert(rich(ins, 2, 9));
  ASSERT_EQ(h.moves().size(), 1u);
  EXPECT_EQ(h.moves().begin()->lamport, 7u);
  ASSERT_EQ(h.sets().size(), 1u);
  EXPECT_EQ(h.sets().begin()->elem, (IdLp{1, 3}));
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Random diffs, many of them nonsense: whatever validate_diff lets through
// applies without stopping, keeps the state readable and round-trips.
TEST(MovableListDiffTest, ValidatedRandomDiffsApply) {
  std::mt19937 rng(7);
  auto doc = std::make_shared<FakeDoc>();
  int applied = 0;
  for (int round = 0; round < 400; ++round) {
    MovableListState s(ContainerIdx{});
    ASSERT_TRUE(s.apply_local_op(ml_insert(0, {1, 2, 3, 4}, IdFull{1, 0, 0}), Op{}));
    MovableListInnerDelta d;
    Lamport l = 50;
    for (int k = 0; k < 4; ++k) {
      auto kind = static_cast<MovableListDeltaItem::Kind>(rng() % 3);
      MovableListDeltaItem item{kind, 1 + rng() % 2, {}};
      if (kind == MovableListDeltaItem::Kind::Insert) {
        item.len = 0;
        for (uint32_t n = 0; n < 1 + rng() % 2; ++n) item.ids.push_back(IdFull{2, l, static_cast<Counter>(l)}), ++l;
      }
      d.list.push_back(item);
    }
    for (int k = 0; k < 3; ++k) {
      IdLp e{1 + rng() % 2, static_cast<Lamport>(rng() % 6)};
      ElementDelta ed;
      if (rng() % 2) ed.pos = IdLp{2, 50 + static_cast<Lamport>(rng() % 6)};
      if (rng() % 2) {
        ed.value = SevoValue(static_cast<int64_t>(rng() % 3));
        ed.value_id = IdLp{3, static_cast<Lamport>(rng() % 100)};
        ed.value_updated = true;
      }
      d.elements[e] = ed;
    }
    if (!s.validate_diff(StateDiff(MovableListInnerDelta(d)))) continue;
    ++applied;
    for (DiffApplyMode mode : {DiffApplyMode::Checkout, DiffApplyMode::Import, DiffApplyMode::Linear}) {
      auto a = s.fork(Configure());
      a->apply_diff_and_convert(StateDiff(MovableListInnerDelta(d)), context(doc, mode));
      auto& m = static_cast<MovableListState&>(*a);
      EXPECT_EQ(m.get_value().as_list()->get().size(), m.user_len());
      round_trip(m);
    }
  }
  EXPECT_GT(applied, 20);
}

}  // namespace
}  // namespace sevo

#include "sevo/containers/tree_state.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "sevo/change_store/block_columns.h"
#include "support/varint.h"
#include "test_support.h"
#include <functional>

namespace sevo {
namespace {

using testing::context;
using testing::FakeDoc;

const ContainerIdx kIdx = ContainerIdx::from_index_and_type(3, ContainerType::Tree);

FractionalIndex pos(std::initializer_list<uint8_t> b) { return FractionalIndex::from_bytes(support::Bytes(b)); }
IdFull op(PeerID peer, Lamport lamport, Counter counter = 0) { return IdFull{peer, lamport, counter}; }
TreeParentId node(TreeID id) { return TreeParentId::node(id); }
const TreeParentId kRoot = TreeParentId::root();
const TreeParentId kDeleted = TreeParentId::deleted();

std::vector<TreeID> child_ids(const TreeState& s, const TreeParentId& p) {
  std::vector<TreeID> out;
  if (const SiblingList* l = s.get_children(p)) l->for_each([&](const NodePosition&, TreeID id) { out.push_back(id); });
  return out;
}

// Every node listed once, in the list of its stored parent, lists sorted.
void expect_consistent(const TreeState& s) {
  std::map<TreeID, int> listed;
  for (TreeID id : s.nodes()) {
    const TreeNodeState* n = s.node_state(id);
    ASSERT_NE(n, nullptr);
    const SiblingList* l = s.get_children(n->parent);
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->index_of(id).has_value()) << id.to_string();
    std::vector<SiblingList::Entry> e = l->entries();
    for (size_t i = 1; i < e.size(); ++i) ASSERT_LT(*e[i - 1].first, *e[i].first);
    listed[id] = 0;
  }
  for (TreeID id : s.nodes())
    for (TreeID c : child_ids(s, node(id))) ASSERT_TRUE(listed.count(c));
}

TEST(SiblingListTest, SeventeenthChildConvertsAndOrderSurvives) {
  SiblingList l;
  std::vector<TreeID> ids;
  for (int i = 0; i < 17; ++i) {
    if (i == 16) {
      EXPECT_FALSE(l.is_tree());
    }
    // Insert in a scrambled order; the list sorts by position.
    int k = (i * 7) % 17;
    l.insert_sibling(NodePosition{pos({static_cast<uint8_t>(0x10 + k)}), IdLp{1, 1}}, TreeID{1, k});
  }
  EXPECT_TRUE(l.is_tree());
  ASSERT_EQ(l.size(), 17u);
  for (int k = 0; k < 17; ++k) {
    EXPECT_EQ(l.index_of(TreeID{1, k}), static_cast<size_t>(k));
    EXPECT_EQ(l.sibling_at(static_cast<size_t>(k))->second, (TreeID{1, k}));
  }
  EXPECT_FALSE(l.sibling_at(17).has_value());
  l.remove_sibling(TreeID{1, 3});
  EXPECT_TRUE(l.is_tree());
  EXPECT_EQ(l.index_of(TreeID{1, 4}), 3u);
  EXPECT_FALSE(l.index_of(TreeID{1, 3}).has_value());
}

TEST(SiblingListTest, KeysOrderByBytesThenLamportThenPeer) {
  // A prefix first; equal bytes by Lamport, then by peer.
  std::vector<NodePosition> keys = {
      {pos({0x80}), IdLp{9, 1}},        {pos({0x80}), IdLp{1, 2}}, {pos({0x80}), IdLp{2, 2}},
      {pos({0x80, 0x01}), IdLp{0, 0}}, {pos({0x81}), IdLp{0, 0}},
  };
  for (bool big : {false, true}) {
    SiblingList l;
    if (big) {  // force the tree form first
      for (int i = 0; i < 20; ++i) l.insert_sibling(NodePosition{pos({0x01, static_cast<uint8_t>(i)}), IdLp{}}, TreeID{7, i});
    }
    for (size_t i = keys.size(); i-- > 0;) l.insert_sibling(keys[i], TreeID{1, static_cast<Counter>(i)});
    size_t base = big ? 20 : 0;
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(l.index_of(TreeID{1, static_cast<Counter>(i)}), base + i);
  }
}

TEST(TreeStateTest, RefusedMovesChangeNothing) {
  TreeState s(kIdx, 1);
  TreeID a{1, 0}, b{1, 1};
  ASSERT_TRUE(s.mov(a, kRoot, op(1, 0), pos({0x80}), true));
  ASSERT_TRUE(s.mov(b, node(a), op(1, 1, 1), pos({0x80}), true));
  auto cyc = s.mov(a, node(b), op(1, 2, 2), pos({0x80}), true);
  ASSERT_FALSE(cyc);
  EXPECT_EQ(cyc.error(), SevoError::tree_error(SevoTreeError::cyclic_move_error()));
  auto self = s.mov(a, node(a), op(1, 2, 2), pos({0x80}), true);
  EXPECT_FALSE(self);
  auto missing = s.mov(b, node(TreeID{5, 5}), op(1, 2, 2), pos({0x80}), true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SevoError::tree_error(SevoTreeError::tree_node_parent_not_found(TreeID{5, 5})));
  EXPECT_EQ(child_ids(s, kRoot), std::vector<TreeID>{a});
  EXPECT_EQ(child_ids(s, node(a)), std::vector<TreeID>{b});
  EXPECT_EQ(s.get_last_move_id(a), (ID{1, 0}));
  // Below the deleted root is never a cycle.
  EXPECT_TRUE(s.mov(TreeID{2, 0}, kDeleted, op(2, 3), pos({0x80}), true));
  EXPECT_FALSE(s.is_alive(TreeID{2, 0}));
  EXPECT_FALSE(s.sibling_index_of(TreeID{2, 0}).has_value());
}

TEST(TreeStateTest, LocalDeleteKeepsChildrenBelowTheDeletedNode) {
  TreeState s(kIdx, 1);
  TreeID a{1, 0}, b{1, 1};
  auto create = [&](TreeID t, std::optional<TreeID> parent, IdFull id) {
    RawOp raw{id, kIdx, RawOpContent{std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kCreate, t, parent, {0x80}})}};
    return s.apply_local_op(raw, Op{});
  };
  ASSERT_TRUE(create(a, std::nullopt, op(1, 0)));
  ASSERT_TRUE(create(b, a, op(1, 1, 1)));
  RawOp del{op(1, 2, 2), kIdx, RawOpContent{std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kDelete, a, {}, {}})}};
  auto r = s.apply_local_op(del, Op{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->removed_children, std::vector<ContainerID>{ContainerID::normal(1, 0, ContainerType::Map)});
  EXPECT_EQ(s.parent(b), node(a));
  EXPECT_FALSE(s.is_alive(b));
  EXPECT_EQ(s.sibling_index_of(b), 0u);
  EXPECT_TRUE(s.is_empty());
  EXPECT_FALSE(s.is_state_empty());
  EXPECT_FALSE(s.contains_child(ContainerID::normal(1, 1, ContainerType::Map)));
  EXPECT_EQ(s.get_child_containers().size(), 2u);
  auto bad = create(TreeID{1, 9}, TreeID{4, 4}, op(1, 3, 3));
  ASSERT_FALSE(bad);
}

// Events of moves between the alive and the deleted part.
TEST(TreeStateTest, EventsSpeakOnlyOfAliveNodes) {
  auto doc = std::make_shared<FakeDoc>();
  TreeState s(kIdx, 1);
  TreeID a{1, 0}, b{1, 1}, c{1, 2};
  auto item = [](TreeChangeAction::Kind k, TreeID t, TreeParentId p, std::optional<FractionalIndex> f, IdFull id) {
    return TreeChangeItem{TreeChangeAction{k, p, std::move(f)}, t, id};
  };
  using K = TreeChangeAction::Kind;
  TreeDelta d{item(K::Create, a, kRoot, pos({0x80}), op(1, 0)), item(K::Create, b, kRoot, pos({0x90}), op(1, 1, 1)),
              item(K::Create, c, node(a), pos({0x80}), op(1, 2, 2)), item(K::Delete, a, kDeleted, {}, op(1, 3, 3)),
              item(K::Move, b, node(c), pos({0x80}), op(2, 4)), item(K::Move, a, kRoot, pos({0x70}), op(2, 5)),
              item(K::Move, b, kRoot, pos({0x95}), op(2, 6)), item(K::Delete, c, kDeleted, {}, op(2, 7)),
              item(K::Delete, c, kDeleted, {}, op(2, 8))};
  Diff out = s.apply_diff_and_convert(StateDiff(std::move(d)), context(doc, DiffApplyMode::Import));
  using E = TreeEventAction;
  std::vector<TreeDiffItem> want = {
      {a, E::create(kRoot, 0, pos({0x80}))},
      {b, E::create(kRoot, 1, pos({0x90}))},
      {c, E::create(node(a), 0, pos({0x80}))},
      {a, E::del(kRoot, 0)},
      // b moves below the deleted c: a delete; a comes back: a create.
      {b, E::del(kRoot, 0)},
      {a, E::create(kRoot, 0, pos({0x70}))},
      // a's return revived c and with it b: b's move is a move.
      {b, E::move(kRoot, 1, pos({0x95}), node(c), 0)},
      {c, E::del(node(a), 0)},
  };
  ASSERT_NE(out.as_tree(), nullptr);
  EXPECT_EQ(out.as_tree()->diff, want);
}

TEST(TreeStateTest, ToDiffAndValueListParentsBeforeChildren) {
  auto doc = std::make_shared<FakeDoc>();
  TreeState s(kIdx, 1);
  TreeID A{1, 0}, B{1, 1}, A1{1, 2}, A2{1, 3};
  ASSERT_TRUE(s.mov(A, kRoot, op(1, 0), pos({0x80}), true));
  ASSERT_TRUE(s.mov(B, kRoot, op(1, 1, 1), pos({0x90}), true));
  ASSERT_TRUE(s.mov(A1, node(A), op(1, 2, 2), pos({0x80}), true));
  ASSERT_TRUE(s.mov(A2, node(A), op(1, 3, 3), pos({0x81}), true));
  Diff d = s.to_diff(*doc);
  using E = TreeEventAction;
  std::vector<TreeDiffItem> want = {{A, E::create(kRoot, 0, pos({0x80}))},
                                    {B, E::create(kRoot, 1, pos({0x90}))},
                                    {A1, E::create(node(A), 0, pos({0x80}))},
                                    {A2, E::create(node(A), 1, pos({0x81}))}};
  EXPECT_EQ(d.as_tree()->diff, want);
  SevoValue v = s.get_value();
  const auto& top = v.as_list()->get();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]["id"], SevoValue("0@1"));
  EXPECT_TRUE(top[0]["parent"].is_null());
  EXPECT_EQ(top[0]["index"], SevoValue(int64_t{0}));
  EXPECT_EQ(top[0]["fractional_index"], SevoValue("80"));
  EXPECT_EQ(top[0]["meta"], SevoValue(ContainerID::normal(1, 0, ContainerType::Map)));
  const auto& kids = top[0]["children"].as_list()->get();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[1]["id"], SevoValue("3@1"));
  EXPECT_EQ(kids[1]["parent"], SevoValue("0@1"));
  EXPECT_EQ(kids[1]["index"], SevoValue(int64_t{1}));
  EXPECT_TRUE(top[1]["children"].as_list()->get().empty());
  SevoValue deep = TreeState::resolve_tree_deep_value(v, *doc);
  EXPECT_EQ(deep.as_list()->get()[0]["meta"], SevoValue("deep:" + ContainerID::normal(1, 0, ContainerType::Map).to_string()));
}

TEST(TreeStateTest, ValidateRejectsDiffsThatWouldBreakTheTree) {
  TreeState s(kIdx, 1);
  TreeID a{1, 0}, b{1, 1}, c{1, 2};
  ASSERT_TRUE(s.mov(a, kRoot, op(1, 0), pos({0x80}), true));
  ASSERT_TRUE(s.mov(b, node(a), op(1, 1, 1), pos({0x80}), true));
  using K = TreeChangeAction::Kind;
  auto item = [](K k, TreeID t, TreeParentId p, std::optional<FractionalIndex> f) {
    return TreeChangeItem{TreeChangeAction{k, p, std::move(f)}, t, IdFull{2, 9, 0}};
  };
  struct Case {
    TreeDelta d;
    bool ok;
  };
  std::vector<Case> cases = {
      {{item(K::Move, a, node(b), pos({0x80}))}, false},                                      // a below its child
      {{item(K::Move, a, node(b), pos({0x80})), item(K::Move, b, kRoot, pos({0x80}))}, true},  // swap, settled at the end
      {{item(K::Create, c, node(TreeID{9, 9}), pos({0x80}))}, false},                         // missing parent
      {{item(K::Create, c, node(a), std::nullopt)}, false},                                   // no position
      {{item(K::UnCreate, a, kRoot, {})}, false},                                             // b loses its parent
      {{item(K::Move, c, TreeParentId::unexist(), pos({0x80}))}, false},
      {{item(K::Delete, a, kDeleted, {}), item(K::MoveInDelete, b, node(a), {})}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(s.validate_diff(StateDiff(TreeDelta(c.d)))), c.ok);
}

TEST(TreeStateTest, CheckoutMoveBelowAnUnknownParentDoesNotStopLaterQueries) {
  auto doc = std::make_shared<FakeDoc>();
  TreeState s(kIdx, 1);
  TreeID a{1, 0}, ghost{7, 7};
  ASSERT_TRUE(s.mov(a, kRoot, op(1, 0), pos({0x80}), true));
  TreeDelta d{TreeChangeItem{TreeChangeAction{TreeChangeAction::Kind::Move, node(ghost), pos({0x80})}, a, op(2, 5)}};
  Diff out = s.apply_diff_and_convert(StateDiff(std::move(d)), context(doc, DiffApplyMode::Checkout));
  // The node left the alive part: subscribers hear of it.
  EXPECT_EQ(out.as_tree()->diff, (std::vector<TreeDiffItem>{{a, TreeEventAction::del(kRoot, 0)}}));
  EXPECT_EQ(s.children_num(node(ghost)), 1u);
  EXPECT_FALSE(s.is_alive(a));
  EXPECT_FALSE(s.is_ancestor_of(a, node(ghost)));
  EXPECT_TRUE(s.get_value().as_list()->get().empty());
}

TEST(TreeStateTest, UncreateBelowDeletedRemovesTheEntryToo) {
  auto doc = std::make_shared<FakeDoc>();
  TreeState s(kIdx, 1);
  TreeID a{1, 0};
  ASSERT_TRUE(s.mov(a, kDeleted, op(1, 0), std::nullopt, false));
  TreeDelta d{TreeChangeItem{TreeChangeAction{TreeChangeAction::Kind::UnCreate, kRoot, {}}, a, op(1, 0)}};
  ASSERT_TRUE(s.apply_diff(StateDiff(std::move(d)), context(doc, DiffApplyMode::Checkout)));
  EXPECT_EQ(s.children_num(kDeleted), 0u);
  support::Bytes bytes;
  s.encode_snapshot(bytes);  // would stop the program on a stale entry
  auto back = TreeState::decode_snapshot_fast(kIdx, bytes, 1);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->nodes().empty());
}

TEST(TreeStateTest, FractionalIndexConfigKeepsOrReseedsTheGenerator) {
  TreeState s(kIdx, 42);
  EXPECT_TRUE(s.is_fractional_index_enabled());
  s.enable_fractional_index(2);
  ChaCha12Rng first = s.fractional_index_config().enabled->rng;
  EXPECT_EQ(first, ChaCha12Rng::seed_from_u64(0));
  s.enable_fractional_index(5);
  EXPECT_EQ(s.fractional_index_config().enabled->jitter, 5);
  EXPECT_EQ(s.fractional_index_config().enabled->rng, first);
  s.disable_fractional_index();
  EXPECT_FALSE(s.is_fractional_index_enabled());
  s.enable_fractional_index(1);
  EXPECT_EQ(s.fractional_index_config().enabled->rng, ChaCha12Rng::seed_from_u64(42));
  FractionalIndex j = s.fractional_index_config().with_jitter(pos({0x80}));
  ChaCha12Rng r = ChaCha12Rng::seed_from_u64(42);
  EXPECT_EQ(j.bytes(), (support::Bytes{0x80, 0x80, static_cast<uint8_t>(r.next_u32())}));
}

TEST(ChaChaTest, BlockFunctionMatchesThePublishedTwentyRoundVector) {
  // The block test of the ChaCha20 description: key 00..1f, counter 1,
  // nonce 00 00 00 09 00 00 00 4a 00 00 00 00.
  std::array<uint32_t, 16> in{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                              0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                              0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  std::array<uint32_t, 16> want{0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                                0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(chacha_block(in, 20), want);
}

TEST(ChaChaTest, StreamContinuesAcrossBlocksAndCopies) {
  ChaCha12Rng a = ChaCha12Rng::seed_from_u64(7);
  std::vector<uint32_t> words;
  for (int i = 0; i < 40; ++i) words.push_back(a.next_u32());
  EXPECT_NE(std::set<uint32_t>(words.begin(), words.end()).size(), 1u);
  ChaCha12Rng b = ChaCha12Rng::seed_from_u64(7);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b.next_u32(), words[static_cast<size_t>(i)]);
  ChaCha12Rng copy = b;
  for (int i = 20; i < 40; ++i) {
    EXPECT_EQ(copy.next_u32(), words[static_cast<size_t>(i)]);
    EXPECT_EQ(b.next_u32(), words[static_cast<size_t>(i)]);
  }
  EXPECT_NE(ChaCha12Rng::seed_from_u64(8).next_u32(), words[0]);
}

// Random ops against a parent table; both diff paths must agree.
TEST(TreeStateTest, RandomOpsMatchAParentTableAndBothDiffPathsAgree) {
  std::mt19937 rng(11);
  auto doc = std::make_shared<FakeDoc>();
  for (int round = 0; round < 20; ++round) {
    TreeState local(kIdx, 1), plain(kIdx, 1), events(kIdx, 1);
    std::map<TreeID, std::optional<TreeID>> table;  // node -> parent (nullopt: root); deleted -> kDeletedTreeRoot
    std::vector<TreeID> ids;
    TreeDelta delta;
    for (Lamport l = 0; l < 200; ++l) {
      IdFull id = op(1 + rng() % 3, l, static_cast<Counter>(l));
      int kind = static_cast<int>(rng() % 10);
      FractionalIndex p = pos({static_cast<uint8_t>(rng() % 4 + 0x40)});
      if (ids.empty() || kind < 3) {
        TreeID t{id.peer, id.counter};
        std::optional<TreeID> parent;
        if (!ids.empty() && rng() % 2) parent = ids[rng() % ids.size()];
        TreeParentId tp = tree_parent_from_op(parent);
        if (local.mov(t, tp, id, p, true)) {
          ids.push_back(t);
          table[t] = parent;
        }
        delta.push_back(TreeChangeItem{TreeChangeAction{TreeChangeAction::Kind::Create, tp, p}, t, id});
      } else if (kind < 8) {
        TreeID t = ids[rng() % ids.size()];
        std::optional<TreeID> parent;
        if (rng() % 3) parent = ids[rng() % ids.size()];
        TreeParentId tp = tree_parent_from_op(parent);
        bool ok = static_cast<bool>(local.mov(t, tp, id, p, true));
        if (ok) table[t] = parent;
        delta.push_back(TreeChangeItem{TreeChangeAction{TreeChangeAction::Kind::Move, tp, p}, t, id});
      } else {
        TreeID t = ids[rng() % ids.size()];
        ASSERT_TRUE(local.mov(t, kDeleted, id, std::nullopt, true));
        table[t] = kDeletedTreeRoot;
        delta.push_back(TreeChangeItem{TreeChangeAction{TreeChangeAction::Kind::Delete, kDeleted, {}}, t, id});
      }
    }
    for (const auto& [t, parent] : table) EXPECT_EQ(local.parent(t), tree_parent_from_op(parent));
    expect_consistent(local);
    ASSERT_TRUE(plain.apply_diff(StateDiff(TreeDelta(delta)), context(doc, DiffApplyMode::Import)));
    events.apply_diff_and_convert(StateDiff(TreeDelta(delta)), context(doc, DiffApplyMode::Import));
    support::Bytes a, b, c;
    local.encode_snapshot(a);
    plain.encode_snapshot(b);
    events.encode_snapshot(c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    // Snapshot round trip: encode -> decode -> encode.
    auto back = TreeState::decode_snapshot_fast(kIdx, a, 1);
    ASSERT_TRUE(back) << back.error().message();
    support::Bytes again;
    back->encode_snapshot(again);
    EXPECT_EQ(a, again);
    EXPECT_EQ(back->get_value(), local.get_value());
  }
}

TEST(TreeStateTest, TenThousandChildren) {
  TreeState s(kIdx, 1);
  auto p = FractionalIndex::generate_n_evenly(std::nullopt, std::nullopt, 10000);
  ASSERT_TRUE(p);
  for (int i = 0; i < 10000; ++i) {
    int k = (i * 7919) % 10000;
    ASSERT_TRUE(s.mov(TreeID{1, k}, kRoot, op(1, static_cast<Lamport>(i), i), (*p)[static_cast<size_t>(k)], true));
  }
  EXPECT_EQ(s.children_num(kRoot), 10000u);
  for (int k : {0, 1, 4999, 9999}) EXPECT_EQ(s.sibling_index_of(TreeID{1, k}), static_cast<size_t>(k));
  for (int k = 0; k < 10000; k += 2) ASSERT_TRUE(s.mov(TreeID{1, k}, kDeleted, op(2, 20000 + k), std::nullopt, true));
  EXPECT_EQ(s.sibling_index_of(TreeID{1, 9999}), 4999u);
  support::Bytes bytes;
  s.encode_snapshot(bytes);
  auto back = TreeState::decode_snapshot_fast(kIdx, bytes, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sibling_index_of(TreeID{1, 9999}), 4999u);
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Builds tree state bytes from rows, for the malformed-input table.
struct TreeRows {
  std::vector<PeerID> peers{1};
  std::vector<uint64_t> id_peer;
  std::vector<int32_t> id_counter;
  std::vector<uint64_t> parent_ref, op_peer;
  std::vector<int32_t> op_counter, op_delta;
  std::vector<uint64_t> position_ref;
  std::vector<support::Bytes> arena{{0x80}};
  void node(int32_t counter, uint64_t parent, int32_t op_ctr, uint64_t pos = 0) {
    id_peer.push_back(0);
    id_counter.push_back(counter);
    parent_ref.push_back(parent);
    op_peer.push_back(0);
    op_counter.push_back(op_ctr);
    op_delta.push_back(0);
    position_ref.push_back(pos);
  }
  support::Bytes bytes() const {
    support::Bytes out;
    support::write_uleb(out, peers.size());
    for (PeerID p : peers)
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(p >> (8 * i)));
    auto col = [](const auto& v) {
      columnar::DeltaRleEncoder e;
      for (auto x : v) e.append(static_cast<__int128>(x));
      return std::move(e).finish();
    };
    support::Bytes plain;
    support::write_uleb(plain, position_ref.size());
    for (uint64_t p : position_ref) support::write_uleb(plain, p);
    support::Bytes arena_bytes;
    encode_position_arena(arena_bytes, arena);
    support::write_uleb(out, 4);
    columnar::write_columns(out, {col(id_peer), col(id_counter)});
    columnar::write_columns(out, {col(parent_ref), col(op_peer), col(op_counter), col(op_delta), plain});
    support::write_uleb(out, arena_bytes.size());
    out.insert(out.end(), arena_bytes.begin(), arena_bytes.end());
    out.push_back(0);
    return out;
  }
};

TEST(TreeSnapshotTest, EmptyTreeBytes) {
  TreeState s(kIdx, 1);
  support::Bytes b;
  s.encode_snapshot(b);
  EXPECT_EQ(testing::hex(b), "00" "04" "02" "00" "00" "05" "00" "00" "00" "00" "0100" "00" "00");
}

TEST(TreeSnapshotTest, MalformedRowsAreDecodeErrors) {
  const std::string C = "Decode tree state failed";
  struct Case {
    std::string name;
    std::function<void(TreeRows&)> make;
    std::string error;
  };
  std::vector<Case> cases = {
      {"valid", [](TreeRows& r) { r.node(0, 0, 0); r.node(1, 2, 1); }, "ok"},
      {"deleted parent", [](TreeRows& r) { r.node(0, 1, 0); r.node(1, 2, 1); }, "ok"},
      {"self parent", [](TreeRows& r) { r.node(0, 2, 0); }, C + ": parent listed after its child"},
      {"two-node cycle", [](TreeRows& r) { r.node(0, 3, 0); r.node(1, 2, 1); }, C + ": parent listed after its child"},
      {"duplicate id", [](TreeRows& r) { r.node(0, 0, 0); r.node(0, 0, 1); }, C + ": duplicate node id"},
      {"unordered siblings", [](TreeRows& r) { r.node(0, 0, 5); r.node(1, 0, 1); }, C + ": siblings out of order"},
      {"parent out of range", [](TreeRows& r) { r.node(0, 3, 0); }, C + ": parent index out of range"},
      {"position out of range", [](TreeRows& r) { r.node(0, 0, 0, 1); }, C + ": fractional index out of range"},
      {"peer out of range", [](TreeRows& r) { r.node(0, 0, 0); r.op_peer[0] = 1; }, C + ": peer index out of range"},
      {"negative counter", [](TreeRows& r) { r.node(-1, 0, 0); }, C + ": negative counter"},
      {"negative lamport", [](TreeRows& r) { r.node(0, 0, 3); r.op_delta[0] = -4; }, C + ": negative lamport"},
      {"length mismatch", [](TreeRows& r) { r.node(0, 0, 0); r.id_peer.push_back(0); r.id_counter.push_back(1); },
       C + ": node id/node length mismatch"},
  };
  for (const Case& c : cases) {
    TreeRows rows;
    c.make(rows);
    auto st = TreeState::decode_snapshot_fast(kIdx, rows.bytes(), 1);
    EXPECT_EQ(st ? "ok" : st.error().text(), c.error) << c.name;
  }
  // Truncations at every length end in an error, never in a stop.
  TreeRows rows;
  rows.node(0, 0, 0);
  rows.node(1, 2, 1);
  support::Bytes full = rows.bytes();
  for (size_t n = 0; n < full.size(); ++n) {
    auto st = TreeState::decode_snapshot_fast(kIdx, support::ByteView(full).subspan(0, n), 1);
    EXPECT_FALSE(st) << n;
  }
  // Huge counts: a billion-row run in every column behind one plain row.
  support::Bytes huge = testing::unhex("00" "04" "02" "0680a8d6b90700" "0680a8d6b90700" "05" "0680a8d6b90700"
                                       "0680a8d6b90700" "0680a8d6b90700" "0680a8d6b90700" "020100" "00" "00");
  auto st = TreeState::decode_snapshot_fast(kIdx, huge, 1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), C + ": node id/node length mismatch");
  support::Bytes three = testing::unhex("00" "03" "02" "00" "00" "05" "00" "00" "00" "00" "0100" "00");
  auto bad = TreeState::decode_snapshot_fast(kIdx, three, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            C + ": invalid metadata: " + ColumnarError::serialize_error("expected 4 fields, found 3").message());
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

TEST(TreeDiffCalculatorTest, RecordsOnlyInTheLinearModes) {
  auto tree_op = [](TreeOpData d) { return Op{3, ContainerIdx{}, InnerContent{std::make_shared<const TreeOpData>(std::move(d))}}; };
  Op create_root = tree_op({TreeOpData::Kind::kCreate, TreeID{1, 0}, std::nullopt, {0x80}});
  Op create_deleted = tree_op({TreeOpData::Kind::kCreate, TreeID{1, 1}, kDeletedTreeRoot, {0x80}});
  Op del = tree_op({TreeOpData::Kind::kDelete, TreeID{1, 0}, std::nullopt, {}});
  auto rich = [](const Op& op, PeerID peer, Lamport l) { return RichOp{&op, peer, l, 0, 0, 1}; };
  TreeDiffCalculator c;
  c.start_tracking(DiffApplyMode::Import);
  c.apply_change(rich(create_root, 1, 1));
  EXPECT_TRUE(c.pending().empty());
  c.start_tracking(DiffApplyMode::Linear);
  c.apply_change(rich(create_root, 1, 1));
  c.apply_change(rich(create_deleted, 1, 2));
  c.apply_change(rich(del, 2, 3));
  ASSERT_EQ(c.pending().size(), 3u);
  EXPECT_EQ(c.pending()[0].action.parent, TreeParentId::root());
  EXPECT_EQ(c.pending()[1].action.parent, TreeParentId::deleted());
  EXPECT_EQ(c.pending()[2].action.kind, TreeChangeAction::Kind::Delete);
  EXPECT_EQ(c.pending()[2].effective_op, (IdFull{2, 3, 3}));
  c.finish_this_round();
  c.apply_change(rich(create_root, 1, 1));
  EXPECT_TRUE(c.pending().empty());
}

TEST(TreeOpGroupTest, OrdersByLamportThenPeer) {
  Op mv = Op{0, ContainerIdx{}, InnerContent{std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kMove, TreeID{1, 0}, std::nullopt, {0x80}})}};
  TreeOpGroup g;
  g.insert(RichOp{&mv, 2, 5, 0, 0, 1});
  g.insert(RichOp{&mv, 1, 5, 0, 0, 1});
  g.insert(RichOp{&mv, 9, 4, 0, 0, 1});
  std::vector<std::pair<Lamport, PeerID>> keys;
  for (const auto& [k, _] : g.ops()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::pair<Lamport, PeerID>>{{4, 9}, {5, 1}, {5, 2}}));
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Diffs of random items, many of them nonsense: whatever validate_diff lets
// through applies in every mode without stopping, and both apply paths agree.
TEST(TreeStateTest, ValidatedRandomDiffsApplyAlikeInEveryMode) {
  std::mt19937 rng(99);
  auto doc = std::make_shared<FakeDoc>();
  int applied = 0;
  for (int round = 0; round < 300; ++round) {
    TreeState base(kIdx, 1);
    for (int i = 0; i < 6; ++i) {
      std::optional<TreeID> parent;
      if (i > 0 && rng() % 2) parent = TreeID{1, static_cast<Counter>(rng() % i)};
      ASSERT_TRUE(base.mov(TreeID{1, i}, tree_parent_from_op(parent), op(1, static_cast<Lamport>(i), i), pos({0x80}), true));
    }
    TreeDelta d;
    for (int k = 0; k < 6; ++k) {
      auto kind = static_cast<TreeChangeAction::Kind>(rng() % 5);
      TreeID target{1 + rng() % 2, static_cast<Counter>(rng() % 8)};
      TreeParentId parent = rng() % 4 == 0   ? kRoot
                            : rng() % 3 == 0 ? kDeleted
                                             : node(TreeID{1 + rng() % 2, static_cast<Counter>(rng() % 8)});
      std::optional<FractionalIndex> p;
      if (rng() % 5) p = pos({static_cast<uint8_t>(rng() % 3 + 0x7f)});
      d.push_back(TreeChangeItem{TreeChangeAction{kind, parent, p}, target, op(3, static_cast<Lamport>(100 + k), k)});
    }
    if (!base.validate_diff(StateDiff(TreeDelta(d)))) continue;
    ++applied;
    for (DiffApplyMode mode : {DiffApplyMode::Checkout, DiffApplyMode::Import, DiffApplyMode::ImportGreaterUpdates,
                               DiffApplyMode::Linear}) {
      auto a = base.fork(Configure());
      auto b = base.fork(Configure());
      ASSERT_TRUE(a->apply_diff(StateDiff(TreeDelta(d)), context(doc, mode)));
      b->apply_diff_and_convert(StateDiff(TreeDelta(d)), context(doc, mode));
      EXPECT_EQ(a->get_value(), b->get_value());
      support::Bytes x, y;
      a->encode_snapshot(x);
      b->encode_snapshot(y);
      EXPECT_EQ(x, y);
      EXPECT_TRUE(TreeState::decode_snapshot_fast(kIdx, x, 1));
    }
  }
  EXPECT_GT(applied, 20);
}

}  // namespace
}  // namespace sevo

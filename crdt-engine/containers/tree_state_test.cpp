#include "sevo/containers/tree_state.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "test_support.h"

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

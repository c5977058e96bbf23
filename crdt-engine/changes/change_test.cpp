#include "sevo/changes/change.h"

#include <gtest/gtest.h>

#include <limits>

namespace sevo {
namespace {

InnerListOp insert(uint32_t start, uint32_t end, size_t pos) { return InnerListOp{InnerListOp::Insert{{start, end}, pos}}; }

Op list_op(Counter counter, InnerListOp content, ContainerIdx c = ContainerIdx::from_raw(0x08000000)) {
  Op op;
  op.counter = counter;
  op.container = c;
  op.content.v = std::move(content);
  return op;
}

TEST(Op, InsertsMergeWhenAdjacentAndPlaceholdersAddLengths) {
  Op a = list_op(0, insert(0, 3, 0));
  Op b = list_op(3, insert(3, 5, 3));
  ASSERT_TRUE(a.is_mergable(b));
  a.merge(b);
  EXPECT_EQ(a.atom_len(), 5u);
  constexpr uint32_t kP = SliceRange::kPlaceholderStart;
  Op p = list_op(0, insert(kP, kP + 2, 4));
  Op q = list_op(2, insert(kP, kP + 3, 6));
  ASSERT_TRUE(p.is_mergable(q));
  p.merge(q);
  EXPECT_EQ(p.atom_len(), 5u);
  EXPECT_FALSE(list_op(0, insert(0, 3, 0)).is_mergable(list_op(3, insert(3, 5, 4))));  // position gap
  EXPECT_FALSE(list_op(0, insert(0, 3, 0)).is_mergable(list_op(4, insert(3, 5, 3))));  // counter gap
}

TEST(Op, EmptyRangeHasLengthZero) {
  EXPECT_EQ(list_op(0, insert(5, 3, 0)).atom_len(), 0u);
}

TEST(Op, TextInsertsFromOneBufferMergeAndSliceByScalars) {
  SharedArena arena;
  ContainerID text = ContainerID::root("t", ContainerType::Text);
  Change ch;
  ch.id = ID{4, 0};
  for (const char* piece : {"a", "\xC3\xA9", "\xF0\x9F\x98\x80", "b"}) {
    Counter c = static_cast<Counter>(ch.atom_len());
    ch.push_op(arena.convert_single_op(text, c, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str(piece), static_cast<size_t>(c)}}}));
  }
  ASSERT_EQ(ch.ops.size(), 1u) << "a peer typing makes one op";
  EXPECT_EQ(ch.atom_len(), 4u);
  Op tail = ch.ops[0].slice(2, 4);
  const auto& t = std::get<InnerListOp::InsertText>(tail.content.as_list()->v);
  EXPECT_EQ(t.slice.as_str(), "\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(t.unicode_len, 2u);
  EXPECT_EQ(t.pos, 2u);
  EXPECT_EQ(tail.counter, 2);
  EXPECT_EQ(ch.ops[0].content.estimate_storage_size(ContainerType::Text), 8u);
}

TEST(Change, PushMergesOnlyContinuingListEditsOfOneContainer) {
  SharedArena arena;
  const ContainerID text = ContainerID::root("t", ContainerType::Text);
  const ContainerID other = ContainerID::root("u", ContainerType::Text);
  const ContainerID map = ContainerID::root("m", ContainerType::Map);
  auto type = [&](const ContainerID& c, Counter counter, size_t pos, const char* s) {
    return arena.convert_single_op(c, counter, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str(s), pos}}});
  };
  auto del = [&](Counter counter, int64_t pos) {
    return arena.convert_single_op(text, counter, RawOpContent{ListOp{DeleteSpanWithId{IdFull{4, 0, 0}, DeleteSpan{pos, 1}}}});
  };
  auto set = [&](Counter counter) { return arena.convert_single_op(map, counter, RawOpContent{MapSet{"k", SevoValue(1)}}); };
  struct Case {
    const char* name;
    Op first, second;
    bool merged;
  };
  const std::vector<Case> cases = {
      {"typing on", type(text, 10, 0, "a"), type(text, 11, 1, "b"), true},
      {"another container", type(text, 10, 0, "c"), type(other, 11, 1, "d"), false},
      {"a counter gap", type(text, 10, 0, "e"), type(text, 12, 1, "f"), false},
      {"delete after insert", type(text, 10, 0, "g"), del(11, 0), false},
      {"two map sets", set(10), set(11), false},
  };
  for (const Case& c : cases) {
    Change ch;
    ch.id = ID{4, 10};
    EXPECT_FALSE(ch.push_op(c.first)) << c.name;
    EXPECT_EQ(ch.push_op(c.second), c.merged) << c.name;
    EXPECT_EQ(ch.ops.size(), c.merged ? 1u : 2u) << c.name;
    EXPECT_EQ(ch.ops[0].counter, 10) << c.name;
  }
}

TEST(DeleteSpan, MergeRules) {
  struct Case {
    DeleteSpan a, b;
    bool mergable;
    int64_t merged_len;
  };
  const Case cases[] = {
      {{5, 1}, {5, 1}, true, 2},     // delete key twice at one place
      {{5, 1}, {4, 1}, true, -2},    // backspace twice
      {{5, 2}, {5, 1}, true, 3},     //
      {{5, -2}, {3, 1}, true, -3},   // backward run continued
      {{5, 2}, {5, -2}, false, 0},   // directions differ
      {{5, 1}, {7, 1}, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.is_mergable(c.b), c.mergable) << c.a.pos << "/" << c.a.signed_len << " " << c.b.pos;
    if (c.mergable) {
      DeleteSpan m = c.a;
      m.merge(c.b);
      EXPECT_EQ(m.signed_len, c.merged_len);
      EXPECT_EQ(m.pos, c.a.pos);
    }
  }
}

TEST(Change, SliceKeepsTheChangeInvariant) {
  Change ch;
  ch.id = ID{4, 10};
  ch.lamport = 20;
  ch.deps = Frontiers(ID{1, 7});
  ch.ops.push_back(list_op(10, insert(0, 2, 0)));
  Op map;
  map.counter = 12;
  map.content.v = MapSet{"k", SevoValue(1)};
  ch.ops.push_back(map);
  ch.ops.push_back(list_op(13, insert(2, 6, 2)));
  Change s = ch.slice(3, 5);
  EXPECT_EQ(s.id, (ID{4, 13}));
  EXPECT_EQ(s.lamport, 23u);
  EXPECT_EQ(s.deps, Frontiers(ID{4, 12}));
  ASSERT_EQ(s.ops.size(), 1u);
  EXPECT_EQ(std::get<InnerListOp::Insert>(s.ops[0].content.as_list()->v).slice, (SliceRange{2, 4}));
  EXPECT_EQ(ch.slice(0, 1).deps, Frontiers(ID{1, 7}));
  Change mid = ch.slice(1, 4);
  ASSERT_EQ(mid.ops.size(), 3u);
  EXPECT_EQ(mid.ops[0].counter, 11);
  EXPECT_EQ(mid.atom_len(), 3u);
}

TEST(RichOp, CounterRangeViews) {
  Change ch;
  ch.id = ID{1, 10};
  ch.lamport = 100;
  ch.ops.push_back(list_op(10, insert(0, 5, 0)));
  const Op& op = ch.ops[0];
  EXPECT_FALSE(RichOp::new_by_cnt_range(ch, 0, 10, op));
  EXPECT_FALSE(RichOp::new_by_cnt_range(ch, 15, 20, op));
  auto whole = RichOp::new_by_cnt_range(ch, 0, 100, op);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->start, 0u);
  EXPECT_EQ(whole->end, 5u);
  EXPECT_EQ(whole->get_op(), op);
  auto part = RichOp::new_by_slice_on_change(ch, 2, 4, op);
  EXPECT_EQ(part.get_op().counter, 12);
  EXPECT_EQ(part.lamport_start(), 102u);
}

TEST(InnerContent, CreatedChildren) {
  SharedArena arena;
  ContainerID child = ContainerID::normal(7, 3, ContainerType::Map);
  TreeOp create = std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kCreate, TreeID{7, 3}, {}, {}});
  std::vector<ContainerID> seen;
  InnerContent tree{create};
  tree.visit_created_children(arena, [&](const ContainerID& id) { seen.push_back(id); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], child);
  seen.clear();
  InnerContent del{MapSet{"k", std::nullopt}};
  del.visit_created_children(arena, [&](const ContainerID& id) { seen.push_back(id); });
  EXPECT_TRUE(seen.empty());
  auto [s, e] = arena.alloc_values({SevoValue(1), SevoValue(ContainerID::normal(1, 1, ContainerType::Text))});
  InnerContent ins{insert(static_cast<uint32_t>(s), static_cast<uint32_t>(e), 0)};
  ins.visit_created_children(arena, [&](const ContainerID& id) { seen.push_back(id); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], ContainerID::normal(1, 1, ContainerType::Text));
}

TEST(ListSlice, SlicesTextByScalars) {
  ListSlice s = ListSlice::from_borrowed_str("a\xC3\xA9\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(s.atom_len(), 4u);
  auto part = s.slice(2, 4);
  EXPECT_EQ(std::get<RawStr>(part.v).str, "\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(std::get<RawStr>(part.v).unicode_len, 2u);
  EXPECT_EQ(std::get<RawStr>(s.slice(1, 1).v).str, "");
}

TEST(OpDeathTest, SliceWithToNotAboveFromStops) {
  Op op = list_op(0, insert(0, 5, 0));
  EXPECT_DEATH(op.slice(5, 3), "3 should be greater than 5");
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

TEST(Change, CanMergeRight) {
  SharedArena arena;
  ContainerIdx map = arena.register_container(ContainerID::root("m", ContainerType::Map));
  auto change = [&](Counter start, Counter len, Frontiers deps, int64_t ts, const char* msg) {
    Change c;
    c.id = ID{1, start};
    c.deps = std::move(deps);
    c.timestamp = ts;
    if (msg) c.commit_msg = std::make_shared<const std::string>(msg);
    for (Counter i = 0; i < len; ++i) c.push_op(Op{start + i, map, InnerContent{MapSet{"k", SevoValue(true)}}});
    return c;
  };
  Change left = change(0, 10, {}, 100, nullptr);
  Change left_a = change(0, 10, {}, 100, "a");
  struct Case {
    const Change* left;
    Change right;
    int64_t interval;
    bool merges;
  };
  const Case cases[] = {
      {&left, change(10, 5, Frontiers(ID{1, 9}), 130, nullptr), 1000, true},
      {&left, change(10, 5, Frontiers(ID{1, 9}), 130, nullptr), 10, false},
      {&left, change(10, 5, Frontiers(ID{1, 9}), 130, "a"), 1000, false},
      {&left_a, change(10, 5, Frontiers(ID{1, 9}), 130, "a"), 1000, true},
      {&left, change(11, 5, Frontiers(ID{1, 9}), 130, nullptr), 1000, false},
      {&left, change(10, 5, Frontiers(ID{2, 9}), 130, nullptr), 1000, false},
      {&left, change(10, 5, Frontiers::from_ids(std::vector<ID>{ID{1, 9}, ID{2, 0}}), 130, nullptr), 1000, false},
      {&left, change(10, 5, {}, 130, nullptr), 1000, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].left->can_merge_right(cases[i].right, cases[i].interval), cases[i].merges) << i;
  }
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

DeleteSpanWithId del(int64_t pos, int64_t len, Counter counter, PeerID peer = 1) {
  return DeleteSpanWithId{IdFull{peer, 0, counter}, DeleteSpan{pos, len}};
}

// Each atom of a deletion run must keep naming the element it removed when
// runs are joined or cut; ids grow with position in both directions.
TEST(DeleteSpanWithId, RunsJoinOnlyWhenTheirElementIdsContinue) {
  struct Case {
    const char* name;
    DeleteSpanWithId a, b;
    bool mergable;
    DeleteSpanWithId merged;
  };
  const Case cases[] = {
      {"delete key twice", del(7, 1, 10), del(7, 1, 11), true, del(7, 2, 10)},
      {"backspace twice", del(7, 1, 11), del(6, 1, 10), true, del(7, -2, 10)},
      {"backspace over ids that grow to the left", del(7, 1, 10), del(6, 1, 11), false, {}},
      {"single then forward run", del(3, 1, 5), del(3, 3, 6), true, del(3, 4, 5)},
      {"single then backward run", del(9, 1, 20), del(8, -3, 17), true, del(9, -4, 17)},
      {"forward run then single", del(3, 4, 5), del(3, 1, 9), true, del(3, 5, 5)},
      {"backward run then single", del(9, -2, 20), del(7, 1, 19), true, del(9, -3, 19)},
      {"backward runs", del(9, -2, 20), del(7, -3, 17), true, del(9, -5, 17)},
      {"forward run with an id gap", del(3, 4, 5), del(3, 1, 10), false, {}},
      {"other peer", del(7, 1, 10), del(7, 1, 11, 2), false, {}},
      {"opposite directions", del(3, 2, 5), del(3, -2, 7), false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.is_mergable(c.b), c.mergable) << c.name;
    EXPECT_EQ(ListOp{c.a}.is_mergable(ListOp{c.b}), c.mergable) << c.name;
    if (!c.mergable) continue;
    RawOpContent raw{ListOp{c.a}};
    ASSERT_TRUE(raw.is_mergable(RawOpContent{ListOp{c.b}})) << c.name;
    raw.merge(RawOpContent{ListOp{c.b}});
    const auto& merged = std::get<DeleteSpanWithId>(std::get<ListOp>(raw.v).v);
    EXPECT_EQ(merged.span, c.merged.span) << c.name;
    EXPECT_EQ(merged.id_start.id(), c.merged.id_start.id()) << c.name;
  }
}

TEST(DeleteSpanWithId, SlicesKeepTheElementsOfTheirAtoms) {
  struct Case {
    const char* name;
    DeleteSpanWithId run;
    size_t from, to;
    DeleteSpanWithId want;
  };
  constexpr Counter kMax = std::numeric_limits<Counter>::max();
  const Case cases[] = {
      {"forward", del(10, 5, 100), 1, 3, del(10, 2, 101)},
      {"backward", del(10, -5, 100), 1, 3, del(9, -2, 102)},
      {"backward head", del(9, -4, 0), 0, 1, del(9, -1, 3)},
      {"forward near the counter limit", del(0, 5, kMax - 1), 3, 5, del(0, 2, kMax)},
  };
  for (const Case& c : cases) {
    DeleteSpanWithId got = c.run.slice(c.from, c.to);
    EXPECT_EQ(got.span, c.want.span) << c.name;
    EXPECT_EQ(got.id_start.id(), c.want.id_start.id()) << c.name;
    ListOp cut = ListOp{c.run}.slice(c.from, c.to);
    EXPECT_EQ(std::get<DeleteSpanWithId>(cut.v).id_start.id(), c.want.id_start.id()) << c.name;
    Op op;
    op.content.v = InnerListOp{c.run};
    EXPECT_EQ(std::get<DeleteSpanWithId>(op.slice(c.from, c.to).content.as_list()->v).id_start.id(),
              c.want.id_start.id())
        << c.name;
  }
}

TEST(RawOpContent, OnlyDeletionsFormRunsInTheExchangeForm) {
  auto ins = [](const char* text, size_t pos) { return RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str(text), pos}}}; };
  EXPECT_FALSE(ins("ab", 0).is_mergable(ins("cd", 2)));
  RawOpContent map{MapSet{"k", SevoValue(1)}};
  EXPECT_EQ(map.atom_len(), 1u);
  EXPECT_FALSE(map.is_mergable(map));
  EXPECT_FALSE(RawOpContent{1.5}.is_mergable(RawOpContent{1.5}));

  ListOp cut = std::get<ListOp>(ins("héllo", 4).v).slice(1, 3);
  const auto& part = std::get<ListOp::Insert>(cut.v);
  EXPECT_EQ(part.pos, 5u);
  EXPECT_EQ(std::get<RawStr>(part.slice.v).str, "él");
}

TEST(InnerContent, OneAtomContentsNeverMergeAndAreTakenWhole) {
  InnerContent map{MapSet{"k", SevoValue(1)}};
  InnerContent tree{TreeOp(std::make_shared<TreeOpData>())};
  InnerContent future{FutureContent{FutureUnknown{3, std::make_shared<OwnedValue>(OwnedValue{1, {7}})}}};
  for (const InnerContent* c : {&map, &tree, &future}) {
    EXPECT_EQ(c->atom_len(), 1u);
    EXPECT_FALSE(c->is_mergable(*c));
    EXPECT_EQ(c->slice(0, 1), *c);
  }
  EXPECT_EQ(std::get<TreeOp>(tree.slice(0, 1).v), std::get<TreeOp>(tree.v));  // shared, not copied
  EXPECT_EQ(InnerContent{insert(9, 4, 0)}.atom_len(), 0u);                   // end below start
  EXPECT_DEATH((void)map.slice(0, 2), "from == 0 && to == 1");
}

}  // namespace
}  // namespace sevo

// Rules of engine types below the handlers that the handlers, the state and
// the undo machinery rely on: causal-graph node runs, names and iterators of
// deltas, and the composition of text attributes.
#include <gtest/gtest.h>

#include <sstream>

#include "sevo/changes/change.h"
#include "sevo/common/append_only_bytes.h"
#include "sevo/common/container_id.h"
#include "sevo/delta/delta_rope.h"
#include "sevo/delta/string_slice.h"
#include "sevo/event/text_diff.h"
#include "sevo/richtext/tracker.h"
#include "sevo/versions/app_dag_node.h"

namespace sevo {
namespace {

AppDagNodeInner node(Counter cnt, size_t len, Lamport lamport, Frontiers deps, bool has_succ = false) {
  return AppDagNodeInner(7, cnt, lamport, std::move(deps), len, has_succ);
}

TEST(CausalNodeRuns, NodesJoinOnlyWhenCountersAndLamportsContinue) {
  AppDagNodeInner first = node(0, 5, 10, Frontiers());
  EXPECT_FALSE(first.is_mergable(node(5, 5, 16, Frontiers(ID{7, 4}))));  // Lamport gap
  EXPECT_FALSE(node(0, 5, 10, Frontiers(), true).is_mergable(node(5, 5, 15, Frontiers(ID{7, 4}))));
  EXPECT_FALSE(first.is_mergable(node(5, 5, 15, Frontiers(ID{8, 4}))));             // depends on another peer
  EXPECT_FALSE(first.is_mergable(node(5, 5, 15, Frontiers{ID{7, 4}, ID{8, 1}})));  // two dependencies
  AppDagNodeInner next = node(5, 5, 15, Frontiers(ID{7, 4}), true);
  ASSERT_TRUE(first.is_mergable(next));
  first.merge(next);
  EXPECT_EQ(first.len, 10u);
  EXPECT_TRUE(first.has_succ);  // taken from the absorbed node
  EXPECT_EQ(first.lamport, 10u);
}

TEST(CausalNodeRuns, SlicesDependOnTheAtomBeforeThem) {
  AppDagNodeInner n = node(10, 5, 100, Frontiers(ID{3, 9}), false);
  AppDagNodeInner mid = n.slice(2, 4);
  EXPECT_EQ(mid.cnt, 12);
  EXPECT_EQ(mid.lamport, 102u);
  EXPECT_EQ(mid.len, 2u);
  EXPECT_EQ(mid.deps, Frontiers(ID{7, 11}));
  EXPECT_TRUE(mid.has_succ);
  EXPECT_FALSE(n.slice(2, 5).has_succ);  // reaches the end: the node's own flag
  EXPECT_EQ(n.slice(0, 2).deps, Frontiers(ID{3, 9}));
}

// Two backspaces join into one backward run; a version that holds only the
// first of them removes the last character, and the run, cut there, must
// still name it. The tracker records the name on content it never saw (the
// history before a shallow start), and later reads that content by it.
TEST(DeletionRuns, ABackwardRunCutAtAVersionNamesTheElementsOfItsAtoms) {
  const DeleteSpanWithId first{IdFull{1, 0, 4}, DeleteSpan{4, 1}};   // removes 1@4 ("e")
  const DeleteSpanWithId second{IdFull{1, 0, 3}, DeleteSpan{3, 1}};  // then 1@3 ("d")
  ASSERT_TRUE(first.is_mergable(second));
  DeleteSpanWithId run = first;
  run.merge(second);

  // As the sequence diff applies a deletion: from its lowest position.
  auto apply = [](richtext::Tracker& t, ID op, const DeleteSpanWithId& d) {
    const int64_t len = d.span.signed_len;
    const int64_t start = len > 0 ? d.span.pos : d.span.pos + len + 1;
    t.delete_op(op, d.id_start.id(), static_cast<uint64_t>(start), d.span.atom_len(), len < 0);
  };
  using Pos = richtext::Tracker::PosOfId;
  richtext::Tracker unseen;  // every element is unknown content
  apply(unseen, ID{2, 0}, run.slice(0, 1));
  EXPECT_EQ(unseen.pos_of_id(ID{1, 4}), (Pos{4, false}));
  EXPECT_FALSE(unseen.pos_of_id(ID{1, 3}));
  apply(unseen, ID{2, 1}, run.slice(1, 2));
  EXPECT_EQ(unseen.pos_of_id(ID{1, 3}), (Pos{3, false}));

  richtext::Tracker typed;
  typed.insert(IdFull{1, 0, 0}, 0, richtext::RichtextChunk{0, 5});
  apply(typed, ID{2, 0}, run);
  EXPECT_EQ(typed.active_ids(), (std::vector<ID>{{1, 0}, {1, 1}, {1, 2}}));
}

TEST(EngineDefaults, RootNamesAreInlineUpToSevenBytes) {
  EXPECT_TRUE(ContainerID::root("1234567", ContainerType::Map).name().is_inline());
  ContainerID long_name = ContainerID::root("12345678", ContainerType::Map);
  EXPECT_FALSE(long_name.name().is_inline());
  EXPECT_EQ(long_name.name().as_str(), "12345678");
}

TEST(EngineDefaults, DeltaIteratorsYieldEachItemOnceAndShareTextBuffers) {
  AppendOnlyBytes buffer;
  buffer.push_str("hello world");
  TextDeltaRope<TextMeta> delta;
  delta.push_retain(2);
  delta.push_insert(StringSlice(buffer.slice(6, 11)));
  delta.push_retain(4);
  DeltaRopeIter<StringSlice, TextMeta> it(delta);
  auto retain = it.next();
  auto insert = it.next();
  auto last = it.next();
  ASSERT_TRUE(retain && insert && last);
  EXPECT_TRUE(retain->is_retain());
  const StringSlice& text = insert->as_replace().value;
  EXPECT_TRUE(text.is_shared());
  EXPECT_EQ(static_cast<const void*>(text.as_str().data()), buffer.as_bytes().data() + 6);  // the buffer, not a copy
  EXPECT_EQ(last->as_retain().len, 4u);
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it.next());
}

TEST(TextAttributes, LaterAttributesWinKeyByKeyAndNullStays) {
  auto meta = [](std::initializer_list<std::pair<const char*, SevoValue>> entries) {
    TextMeta m;
    for (const auto& [k, v] : entries) m.set(k, v);
    return m;
  };
  struct Case {
    const char* name;
    TextMeta earlier, later, want;
  };
  const Case cases[] = {
      {"disjoint keys", meta({{"bold", true}}), meta({{"italic", true}}), meta({{"bold", true}, {"italic", true}})},
      {"null replaces and stays", meta({{"bold", true}, {"link", "x"}}), meta({{"bold", SevoValue()}}),
       meta({{"bold", SevoValue()}, {"link", "x"}})},
      {"empty later", meta({{"bold", true}}), meta({}), meta({{"bold", true}})},
      {"empty earlier", meta({}), meta({{"bold", true}}), meta({{"bold", true}})},
  };
  for (const Case& c : cases) {
    TextMeta got = c.earlier;
    got.compose(c.later);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(TextAttributes, SliceTextIsTheBytesOfItsRange) {
  AppendOnlyBytes buffer;
  buffer.push_str("hello world");
  for (auto [from, to, want] : {std::tuple{6, 11, "world"}, std::tuple{4, 4, ""}}) {
    std::ostringstream os;
    os << StringSlice(buffer.slice(from, to));
    EXPECT_EQ(os.str(), want);
  }
  std::ostringstream owned;
  owned << StringSlice(std::string_view("a \"quoted\" text"));
  EXPECT_EQ(owned.str(), "a \"quoted\" text");  // unchanged, no quoting
}

}  // namespace
}  // namespace sevo

#include "sevo/diff/diff_ops.h"

#include <gtest/gtest.h>

#include <string>

namespace sevo {
namespace {

using Rope = TextDeltaRope<TextMeta>;

TextMeta bold() {
  TextMeta m;
  m.set("bold", SevoValue(true));
  return m;
}

// A text rope from a small script: "r3" retain 3, "R2" retain 2 bold,
// "d2" delete 2, "iab" insert "ab".
Rope rope(const std::vector<std::string>& script) {
  Rope r;
  for (const std::string& s : script) {
    const std::string rest = s.substr(1);
    switch (s[0]) {
      case 'r': r.push_retain(std::stoull(rest)); break;
      case 'R': r.push_retain(std::stoull(rest), bold()); break;
      case 'd': r.push_delete(std::stoull(rest)); break;
      default: r.push_insert(StringSlice(rest)); break;
    }
  }
  return r;
}

TEST(DiffOpsTest, TransformTextRopes) {
  struct Case {
    const char* name;
    std::vector<std::string> a, b;
    bool left_prior;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"own insert first", {"ia"}, {"ib"}, true, {"ia"}},
      {"other insert first", {"ia"}, {"ib"}, false, {"r1", "ia"}},
      {"delete after a deleted unit", {"r2", "d3"}, {"d1"}, false, {"r1", "d3"}},
      {"insert becomes a retain", {"r1", "R2"}, {"r1", "ixy"}, false, {"r3", "R2"}},
      {"overlapping deletes", {"d2"}, {"d1"}, false, {"d1"}},
      {"delete against a retain", {"d2"}, {"r5"}, false, {"d2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diff a(std::make_shared<TextDiff>(TextDiff{rope(c.a)}));
    diff_transform(a, Diff(std::make_shared<TextDiff>(TextDiff{rope(c.b)})), c.left_prior);
    EXPECT_TRUE(a.as_text()->delta == rope(c.expected));
  }
}

ResolvedMapDelta map_of(std::vector<std::tuple<const char*, int, Lamport, PeerID>> entries) {
  ResolvedMapDelta d;
  for (auto [k, v, lamport, peer] : entries) {
    d.updated.emplace(k, ResolvedMapValue{ValueOrHandler(SevoValue(v)), IdLp{peer, lamport}});
  }
  return d;
}

TEST(DiffOpsTest, ComposeAndTransformMapsTreesCounters) {
  // Equal Lamport: the greater peer of the earlier write stays; a greater Lamport wins.
  Diff m(map_of({{"k", 1, 5, 2}}));
  ASSERT_TRUE(diff_compose(m, Diff(map_of({{"k", 2, 5, 1}, {"new", 3, 1, 1}}))));
  EXPECT_EQ(*m.as_map(), map_of({{"k", 1, 5, 2}, {"new", 3, 1, 1}}));
  ASSERT_TRUE(diff_compose(m, Diff(map_of({{"k", 4, 6, 1}}))));
  EXPECT_EQ(m.as_map()->updated.at("k").idlp, (IdLp{1, 6}));

  Diff ab(map_of({{"a", 1, 1, 1}, {"b", 1, 1, 1}}));
  diff_transform(ab, Diff(map_of({{"b", 2, 1, 2}})), true);
  EXPECT_EQ(ab.as_map()->updated.size(), 2u);
  diff_transform(ab, Diff(map_of({{"b", 2, 1, 2}})), false);
  EXPECT_EQ(*ab.as_map(), map_of({{"a", 1, 1, 1}}));

  auto item = [](PeerID node, TreeEventAction::Kind kind) {
    TreeEventAction a;
    a.kind = kind;
    return TreeDiffItem{TreeID{node, 0}, a};
  };
  using K = TreeEventAction::Kind;
  Diff t(TreeDiff{{item(1, K::Create)}});
  ASSERT_TRUE(diff_compose(t, Diff(TreeDiff{{item(1, K::Move), item(2, K::Delete)}})));
  EXPECT_EQ(t.as_tree()->diff, (std::vector{item(1, K::Create), item(1, K::Move), item(2, K::Delete)}));
  Diff moves(TreeDiff{{item(1, K::Move), item(2, K::Create), item(1, K::Move)}});
  diff_transform(moves, Diff(TreeDiff{{item(1, K::Delete)}}), false);
  EXPECT_EQ(moves.as_tree()->diff, (std::vector{item(2, K::Create)}));

  Diff text(std::make_shared<TextDiff>(TextDiff{rope({"ia"})}));
  EXPECT_FALSE(diff_compose(text, Diff(map_of({}))));
  EXPECT_TRUE(text.as_text()->delta == rope({"ia"}));

  struct EmptyCase {
    double amount;
    bool empty;
  };
  for (EmptyCase c : {EmptyCase{1e-17, true}, EmptyCase{-1e-17, true}, EmptyCase{1e-15, false}}) {
    EXPECT_EQ(diff_is_empty(Diff(CounterDiff{c.amount})), c.empty) << c.amount;
  }
  EXPECT_FALSE(diff_is_empty(Diff(std::make_shared<TextDiff>(TextDiff{rope({"r3"})}))));
  EXPECT_TRUE(diff_is_empty(Diff(Diff::Unknown{})));
  Diff unknown(Diff::Unknown{});
  EXPECT_FALSE(diff_compose(unknown, Diff(Diff::Unknown{})));
}

}  // namespace
}  // namespace sevo

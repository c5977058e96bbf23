#include "sevo/event/apply_diff.h"

#include <gtest/gtest.h>

#include "sevo/event/text_diff.h"

namespace sevo {
namespace {

// A child container's handler as events carry it.
struct FakeChild final : ChildHandler {
  ContainerID cid;
  explicit FakeChild(ContainerID c) : cid(std::move(c)) {}
  const ContainerID& id() const override { return cid; }
};

Diff text_diff(DeltaRopeBuilder<StringSlice, TextMeta> b) {
  auto t = std::make_shared<TextDiff>();
  t->delta = std::move(b).build();
  return Diff(std::move(t));
}

ListDiffRun run(std::initializer_list<ValueOrHandler> items) { return ListDiffRun(items); }

Diff map_diff(std::initializer_list<std::pair<const char*, std::optional<ValueOrHandler>>> entries) {
  ResolvedMapDelta d;
  for (const auto& [k, v] : entries) d.updated[InternalString(k)] = ResolvedMapValue{v, {}};
  return Diff(std::move(d));
}

TEST(ApplyDiff, TextListAndMap) {
  using TB = DeltaRopeBuilder<StringSlice, TextMeta>;
  SevoValue text("héllo");
  ASSERT_TRUE(apply_diff(text, std::vector<Diff>{text_diff(TB().retain(5).insert(StringSlice("!")))}));
  EXPECT_EQ(text, SevoValue("héllo!")) << "positions count characters, not bytes";
  ASSERT_TRUE(apply_diff(text, std::vector<Diff>{text_diff(TB().retain(1).delete_(3))}));
  EXPECT_EQ(text, SevoValue("ho!"));

  SevoValue list(std::vector<SevoValue>{1.0, 2.0, 3.0});
  ASSERT_TRUE(apply_diff(list, std::vector<Diff>{Diff(ListDiffBuilder().retain(1).insert(run({SevoValue(9.0)})).delete_(1).build())}));
  EXPECT_EQ(list, SevoValue(std::vector<SevoValue>{1.0, 9.0, 3.0}));

  const ContainerID child = ContainerID::normal(7, 1, ContainerType::Map);
  const auto handler = std::make_shared<FakeChild>(child);
  SevoValue map(ValueMap{{"gone", SevoValue(1.0)}, {"kept", SevoValue(2.0)}});
  const std::vector<Diff> diffs{map_diff({{"gone", std::nullopt}, {"child", ValueOrHandler(handler)}})};
  SevoValue shallow = map;
  ASSERT_TRUE(apply_diff(map, diffs));
  ASSERT_TRUE(apply_diff_shallow(shallow, diffs));
  EXPECT_EQ(map, SevoValue(ValueMap{{"kept", SevoValue(2.0)}, {"child", SevoValue(ValueMap{})}}));
  EXPECT_EQ(shallow, SevoValue(ValueMap{{"kept", SevoValue(2.0)}, {"child", SevoValue(child)}}));
}

TEST(ApplyDiff, MisfitsAreErrorsAndChangeNothing) {
  using TB = DeltaRopeBuilder<StringSlice, TextMeta>;
  SevoValue list(std::vector<SevoValue>{1.0});
  const SevoValue before = list;
  // The first diff fits, the second runs past the end: nothing is kept.
  const std::vector<Diff> diffs{Diff(ListDiffBuilder().insert(run({SevoValue(0.0)})).build()),
                                Diff(ListDiffBuilder().retain(5).delete_(1).build())};
  EXPECT_FALSE(apply_diff(list, diffs));
  EXPECT_EQ(list, before);
  SevoValue text("ab");
  EXPECT_FALSE(apply_diff(text, std::vector<Diff>{text_diff(TB().retain(1).delete_(2))}));
  EXPECT_EQ(text, SevoValue("ab"));
  EXPECT_FALSE(apply_diff(text, std::vector<Diff>{map_diff({})})) << "a text value takes only text diffs";
  SevoValue number(1.0);
  EXPECT_FALSE(apply_diff(number, std::vector<Diff>{Diff(CounterDiff{1})}));
}

TEST(ApplyDiff, AtAPath) {
  SevoValue root(ValueMap{});
  const std::vector<PathStep> to_doc{{ContainerID::root("r", ContainerType::Map), Index::key("doc")}};
  ASSERT_TRUE(apply_diff_at(root, to_doc, std::vector<Diff>{map_diff({{"a", ValueOrHandler(SevoValue(1.0))}})}));
  EXPECT_EQ(root, SevoValue(ValueMap{{"doc", SevoValue(ValueMap{{"a", SevoValue(1.0)}})}}));

  // A tree node's meta that is a container reference becomes a map first;
  // a node that is gone drops the diffs.
  const TreeID node{3, 0};
  const ContainerID meta = ContainerID::normal(3, 0, ContainerType::Map);
  SevoValue tree(std::vector<SevoValue>{SevoValue(ValueMap{{"id", SevoValue(node.to_string())}, {"meta", SevoValue(meta)}})});
  const ContainerID tree_id = ContainerID::root("t", ContainerType::Tree);
  ASSERT_TRUE(apply_diff_at(tree, std::vector<PathStep>{{tree_id, Index::node(node)}},
                            std::vector<Diff>{map_diff({{"title", ValueOrHandler(SevoValue("x"))}})}));
  EXPECT_EQ(tree.as_list()->get()[0].as_map()->get().at("meta"), SevoValue(ValueMap{{"title", SevoValue("x")}}));
  const SevoValue before = tree;
  ASSERT_TRUE(apply_diff_at(tree, std::vector<PathStep>{{tree_id, Index::node(TreeID{9, 9})}},
                            std::vector<Diff>{map_diff({{"title", ValueOrHandler(SevoValue("y"))}})}));
  EXPECT_EQ(tree, before);
  EXPECT_FALSE(apply_diff_at(tree, std::vector<PathStep>{{tree_id, Index::seq(5)}},
                             std::vector<Diff>{map_diff({})}));
}

}  // namespace
}  // namespace sevo

#include "sevo/changes/arena.h"

#include <gtest/gtest.h>

#include "sevo/changes/change.h"

namespace sevo {
namespace {

TEST(ContainerIdx, TypeTagsAndIndices) {
  SharedArena arena;
  ContainerIdx map = arena.register_container(ContainerID::root("m", ContainerType::Map));
  ContainerIdx text = arena.register_container(ContainerID::root("t", ContainerType::Text));
  ContainerIdx unknown = arena.register_container(ContainerID::normal(1, 0, ContainerType::unknown(7)));
  EXPECT_EQ(map.raw(), 0x00000000u);
  EXPECT_EQ(text.raw(), 0x10000001u);
  EXPECT_EQ(unknown.raw(), 0x80000000u | (7u << 27) | 2u);
  EXPECT_EQ(unknown.get_type(), ContainerType::unknown(7));
  EXPECT_EQ(arena.container_depth(map), 1);
  EXPECT_EQ(arena.get_parent(map), std::nullopt);
  EXPECT_EQ(arena.register_container(ContainerID::root("t", ContainerType::Text)), text);
  EXPECT_EQ(arena.container_count(), 3u);
  EXPECT_EQ(text.to_string(), "ContainerIdx(Text 1)");
}

TEST(ContainerIdx, IndexThatWouldSpillIntoTheTypeBitsStops) {
  EXPECT_EQ(ContainerIdx::from_index_and_type(0x7FFFFFF, ContainerType::Text).get_type(), ContainerType::Text);
  EXPECT_DEATH(ContainerIdx::from_index_and_type(0x8000000, ContainerType::Text), "does not fit in 27 bits");
}

TEST(SharedArena, DepthFollowsParents) {
  SharedArena arena;
  ContainerIdx root = arena.register_container(ContainerID::root("r", ContainerType::Map));
  ContainerIdx child = arena.register_container(ContainerID::normal(1, 4, ContainerType::List));
  EXPECT_EQ(arena.container_depth(child), std::nullopt);
  arena.set_parent(child, root);
  EXPECT_EQ(arena.container_depth(child), 2);
  EXPECT_EQ(arena.get_parent(child), root);
  ContainerIdx grandchild = arena.register_container(ContainerID::normal(1, 9, ContainerType::Text));
  arena.set_parent_lookup([](const ContainerID& id) -> std::optional<ContainerID> {
    if (id == ContainerID::normal(1, 9, ContainerType::Text)) return ContainerID::normal(1, 4, ContainerType::List);
    return std::nullopt;
  });
  EXPECT_EQ(arena.container_depth(grandchild), 3);
  EXPECT_EQ(arena.get_parent(grandchild), child);
}

TEST(SharedArena, MergeableIdsRegisterTheirParent) {
  SharedArena arena;
  ContainerID parent = ContainerID::root("doc", ContainerType::Map);
  ContainerID child = ContainerID::new_mergeable(parent, "k", ContainerType::Text);
  ContainerIdx c = arena.register_container(child);
  auto p = arena.id_to_idx(parent);
  ASSERT_TRUE(p);
  EXPECT_EQ(arena.get_parent(c), *p);
  EXPECT_EQ(arena.container_depth(c), 2);
  EXPECT_EQ(arena.root_container_indices(), std::vector<ContainerIdx>{*p});
}

TEST(SharedArena, TextPositionsAndIndex) {
  SharedArena arena;
  auto [s, e] = arena.alloc_str("h\xC3\xA9llo");
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 5u);
  EXPECT_EQ(arena.str_len_bytes(), 6u);
  EXPECT_EQ(arena.str_len_utf16(), 5u);
  EXPECT_EQ(arena.str_index().front(), (StrIndexEntry{0, 0, 0}));
  BytesSlice sl = arena.slice_str_by_unicode(1, 2);
  EXPECT_EQ(sl.start(), 1u);
  EXPECT_EQ(sl.end(), 3u);

  SharedArena big;
  big.alloc_str(std::string(300, 'a'));
  auto index = big.str_index();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[1].bytes, 129u);
  EXPECT_EQ(index[2].bytes, 258u);
  EXPECT_EQ(big.str_by_unicode(200, 203), "aaa");

  SharedArena emoji;
  emoji.alloc_str("\xF0\x9F\x98\x80");
  EXPECT_EQ(emoji.str_len_bytes(), 4u);
  EXPECT_EQ(emoji.str_len_utf16(), 2u);
  EXPECT_EQ(emoji.str_len_unicode(), 1u);
  EXPECT_FALSE(emoji.alloc_str_fast(support::as_bytes("\xC3")));
  EXPECT_EQ(emoji.str_len_bytes(), 4u);
}

TEST(SharedArena, RollbackRestoresEverySizeAndKeepsOldSlices) {
  SharedArena arena;
  arena.register_container(ContainerID::root("r", ContainerType::Map));
  auto before = arena.alloc_str_with_slice("keep");
  arena.alloc_value(SevoValue(int64_t{1}));
  ArenaCheckpoint cp = arena.checkpoint_for_rollback();
  auto idx_before = arena.str_index();

  arena.register_container(ContainerID::new_mergeable(ContainerID::root("x", ContainerType::Map), "k",
                                                      ContainerType::List));
  arena.alloc_values({SevoValue("a"), SevoValue("b")});
  arena.alloc_str(std::string(500, 'z'));
  arena.rollback(cp);

  EXPECT_EQ(arena.checkpoint_for_rollback(), cp);
  EXPECT_EQ(arena.str_index(), idx_before);
  EXPECT_EQ(arena.container_count(), 1u);
  EXPECT_FALSE(arena.id_to_idx(ContainerID::root("x", ContainerType::Map)));
  EXPECT_EQ(arena.value_count(), 1u);
  EXPECT_EQ(before.bytes.as_str(), "keep");
  EXPECT_EQ(arena.str_by_unicode(0, 4), "keep");
}

TEST(SharedArena, CanImportSnapshotOnlyWhenEmpty) {
  SharedArena a;
  EXPECT_TRUE(a.can_import_snapshot());
  a.alloc_value(SevoValue(nullptr));
  EXPECT_FALSE(a.can_import_snapshot());
  SharedArena b;
  b.alloc_str("x");
  EXPECT_FALSE(b.can_import_snapshot());
}

// A fork must not share anything that a rollback in one could cut back
// under the other: text appended by the origin after the fork and then
// rolled back must stay in the fork, and the reverse.
TEST(SharedArena, ForkSharesNothingMutable) {
  SharedArena origin;
  origin.alloc_str("base");
  ArenaCheckpoint cp = origin.checkpoint_for_rollback();
  SharedArena fork = origin.fork();
  fork.alloc_str("-fork");
  fork.register_container(ContainerID::root("f", ContainerType::Text));
  origin.alloc_str("-origin");
  origin.rollback(cp);
  EXPECT_EQ(fork.str_by_unicode(0, 9), "base-fork");
  EXPECT_EQ(origin.str_by_unicode(0, 4), "base");
  EXPECT_EQ(origin.container_count(), 0u);
  EXPECT_EQ(fork.container_count(), 1u);
}

TEST(SharedArena, ConvertsExchangeOpsIntoArenaForm) {
  SharedArena arena;
  ContainerID text = ContainerID::root("t", ContainerType::Text);
  Op op = arena.convert_single_op(text, 5, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str("h\xC3\xA9"), 0}}});
  ASSERT_TRUE(op.content.as_list());
  const auto& ins = std::get<InnerListOp::InsertText>(op.content.as_list()->v);
  EXPECT_EQ(ins.unicode_len, 2u);
  EXPECT_EQ(ins.slice.as_str(), "h\xC3\xA9");
  EXPECT_EQ(op.counter, 5);
  ContainerID list = ContainerID::root("l", ContainerType::List);
  Op vop = arena.convert_single_op(list, 0, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_values({1, 2, 3}), 0}}});
  const auto& vins = std::get<InnerListOp::Insert>(vop.content.as_list()->v);
  EXPECT_EQ(vins.slice, (SliceRange{0, 3}));
  EXPECT_EQ(arena.values_in_range(0, 3), (std::vector<SevoValue>{1, 2, 3}));
}

TEST(TextLenInKind, CountsEachKind) {
  std::string s = "a\xF0\x9F\x98\x80";
  EXPECT_EQ(text_len_in_kind(s, TextPosKind::kBytes), 5u);
  EXPECT_EQ(text_len_in_kind(s, TextPosKind::kUnicode), 2u);
  EXPECT_EQ(text_len_in_kind(s, TextPosKind::kUtf16), 3u);
  EXPECT_EQ(text_len_in_kind(s, TextPosKind::kEvent), std::nullopt);
}

}  // namespace
}  // namespace sevo

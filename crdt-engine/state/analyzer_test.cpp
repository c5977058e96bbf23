#include "sevo/state/analyzer.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

TEST(DocAnalysisTest, CountsOpsTimesSizesAndDroppedContainers) {
  SharedArena arena;
  Configure config;
  OpLog oplog(arena.share(), config);
  DocState state(arena, config, std::make_shared<std::atomic<uint64_t>>(1), {});

  ContainerID map_id = ContainerID::root("m", ContainerType::Map);
  ContainerID text_id = ContainerID::normal(1, 0, ContainerType::Text);
  ContainerID gone_id = ContainerID::normal(1, 1, ContainerType::List);
  ContainerIdx map = arena.register_container(map_id);
  ContainerIdx text = arena.register_container(text_id);
  ContainerIdx gone = arena.register_container(gone_id);
  arena.set_parent(text, map);
  arena.set_parent(gone, map);

  Change change{ID{1, 0}, 0, {}, 100, nullptr, {}};
  change.push_op(arena.convert_single_op(
      text_id, 0, RawOpContent{ListOp{RawListInsert{ListSlice::from_borrowed_str("hello"), 0}}}));
  oplog.insert_new_change(std::move(change), false);
  // An earlier timestamp keeps the latest edit time; a backward deletion
  // counts its atoms.
  Change later{ID{1, 5}, 5, {ID{1, 4}}, 50, nullptr, {}};
  later.push_op(arena.convert_single_op(
      text_id, 5, RawOpContent{ListOp{DeleteSpanWithId{IdFull{1, 5, 0}, DeleteSpan{4, -2}}}}));
  oplog.insert_new_change(std::move(later), false);

  auto m = state.store().get_or_create_mut(map);
  ASSERT_TRUE(m);
  (*m)->as<MapState>()->insert(InternalString("t"), MapValue{SevoValue(text_id), 1, 1});
  ASSERT_TRUE(state.store().get_or_create_mut(text));
  ASSERT_TRUE(state.store().get_or_create_mut(gone));  // held by no map entry

  DocAnalysis a = DocAnalysis::analyze(DocAnalysis::history_stats(oplog), state);
  ASSERT_EQ(a.containers.size(), 3u);
  const ContainerStats& t = a.containers.at(text_id);
  EXPECT_EQ(t.op_count, 7u);
  EXPECT_EQ(t.last_edit_time, 100);
  EXPECT_EQ(t.depth, 2u);
  EXPECT_FALSE(t.dropped);
  EXPECT_EQ(a.containers.at(map_id).op_count, 0u);
  EXPECT_EQ(a.containers.at(map_id).last_edit_time, 0);
  EXPECT_TRUE(a.containers.at(gone_id).dropped);
  EXPECT_EQ(a.dropped_len(), 1u);
  EXPECT_EQ(a.tiny_container_len(), 3u);
  EXPECT_EQ(a.large_container_len(), 0u);
}

}  // namespace
}  // namespace sevo

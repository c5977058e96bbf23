#include <gtest/gtest.h>

#include "sevo/richtext/richtext_snapshot.h"
#include "sevo/state/doc_state.h"
#include "state_kv.h"
#include "test_support.h"

namespace sevo {
namespace {

using namespace sevo::testing;

StateDiffBatch batch_of(Frontiers to, std::vector<CalcContainerDiff> diffs, std::string_view origin = "",
                        EventTriggerKind by = EventTriggerKind::kImport) {
  StateDiffBatch b;
  b.origin = InternalString(origin);
  b.by = by;
  b.new_frontiers = std::move(to);
  b.diffs = std::move(diffs);
  return b;
}

CalcContainerDiff map_set(ContainerIdx idx, std::string_view key, std::optional<SevoValue> value, Lamport lamport) {
  MapDelta delta;
  delta.emplace(InternalString(key), MapValue{std::move(value), lamport, 1});
  return CalcContainerDiff(idx, StateDiff(std::move(delta)), false, DiffApplyMode::Import);
}

CalcContainerDiff list_insert(ContainerIdx idx, SevoValue value, Counter counter) {
  ListRaw items = {ListRawItem::insert_value(std::move(value), IdFull{2, static_cast<Lamport>(counter), counter})};
  return CalcContainerDiff(idx, StateDiff(std::move(items)), false, DiffApplyMode::Import);
}

// The containers of an event batch in delivery order.
std::vector<std::string> ids_of(const DocDiff& batch) {
  std::vector<std::string> out;
  for (const ContainerDiff& d : batch.diff) out.push_back(d.id.to_string());
  return out;
}

// Number of values a list event inserts.
size_t inserted(const Diff& diff) {
  size_t n = 0;
  for (const auto& item : diff.as_list()->items()) {
    if (!item.is_retain()) n += item.as_replace().value.size();
  }
  return n;
}

TEST(DocStateEventsTest, RecordingStartsOnceAndKeepsOnlyBatchesWithChanges) {
  Doc d;
  ContainerIdx c = d.add(root("c", ContainerType::Counter));
  EXPECT_FALSE(d.state.is_recording());
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 0}), {CalcContainerDiff(c, StateDiff(CounterDiff{1}), false, DiffApplyMode::Import)}),
                                 DiffApplyMode::Import));
  EXPECT_TRUE(d.state.take_events().empty());

  d.state.start_recording();
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 1}), {CalcContainerDiff(c, StateDiff(CounterDiff{2}), false, DiffApplyMode::Import)}),
                                 DiffApplyMode::Import));
  // A second start keeps where the first batch begins.
  d.state.start_recording();
  // No entries, and a change too small to report: nothing is recorded, but
  // the version moves and the tiny change applies.
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 2}), {}), DiffApplyMode::Import));
  EXPECT_TRUE(d.state.record_diff(batch_of(Frontiers(ID{2, 2}), {})));
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 3}), {CalcContainerDiff(c, StateDiff(CounterDiff{1e-17}), false, DiffApplyMode::Import)}),
                                 DiffApplyMode::Import));
  EXPECT_EQ(d.state.frontiers(), Frontiers(ID{2, 3}));
  EXPECT_EQ(*d.state.store().get_value(c)->as_double(), 3.0 + 1e-17);

  std::vector<DocDiff> events = d.state.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].from, Frontiers(ID{2, 0}));
  EXPECT_EQ(events[0].to, Frontiers(ID{2, 1}));
  ASSERT_EQ(ids_of(events[0]), std::vector<std::string>{"cid:root-c:Counter"});
  EXPECT_EQ(events[0].diff[0].diff.as_counter()->increment, 2.0);
  EXPECT_TRUE(d.state.take_events().empty());
}

TEST(DocStateEventsTest, RunsOfOneOriginAndTriggerBecomeOneEventBatch) {
  struct Case {
    std::string_view second_origin;
    EventTriggerKind second_by;
    size_t batches;
  };
  const Case cases[] = {
      {"sync", EventTriggerKind::kImport, 1},
      {"other", EventTriggerKind::kImport, 2},
      {"sync", EventTriggerKind::kCheckout, 2},
  };
  for (const Case& c : cases) {
    Doc d;
    ContainerIdx m = d.add(root("m", ContainerType::Map));
    d.state.start_recording();
    ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 0}), {map_set(m, "a", SevoValue(1), 1)}, "sync"),
                                   DiffApplyMode::Import));
    ASSERT_TRUE(d.state.apply_diff(
        batch_of(Frontiers(ID{2, 1}), {map_set(m, "b", SevoValue(2), 2)}, c.second_origin, c.second_by),
        DiffApplyMode::Import));
    std::vector<DocDiff> events = d.state.take_events();
    ASSERT_EQ(events.size(), c.batches) << c.second_origin;
    EXPECT_EQ(events.front().origin, InternalString("sync"));
    EXPECT_TRUE(events.front().from.empty());
    EXPECT_EQ(events.back().to, Frontiers(ID{2, 1}));
    if (c.batches == 1) {
      // Both changes of the map composed into one diff.
      ASSERT_EQ(events[0].diff.size(), 1u);
      EXPECT_EQ(events[0].diff[0].diff.as_map()->updated.size(), 2u);
    } else {
      EXPECT_EQ(events[0].to, events[1].from);
      EXPECT_EQ(events[1].by, c.second_by);
      EXPECT_EQ(events[1].origin, InternalString(c.second_origin));
    }
  }
}

TEST(DocStateEventsTest, ParentsComeFirstAndBroughtInChildrenReportTheirWholeState) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerID l1 = normal(1, ContainerType::List);
  ContainerID l2 = normal(2, ContainerType::List);
  ContainerIdx list1 = d.add(l1, m);
  ContainerIdx list2 = d.add(l2, m);
  // The second list already holds a value (a checkout brings it back) and
  // has no entry of its own in the batch.
  d.get<ListState>(list2).insert(0, SevoValue("kept"), IdFull{1, 50, 50});
  d.get<ListState>(list1).insert(0, SevoValue("old"), IdFull{1, 60, 60});
  d.state.start_recording();
  // Child first in the batch; applied parent first.
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 3}),
                                          {list_insert(list1, SevoValue("x"), 3), map_set(m, "l1", SevoValue(l1), 1),
                                           map_set(m, "l2", SevoValue(l2), 2)}),
                                 DiffApplyMode::Import));
  std::vector<DocDiff> events = d.state.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(ids_of(events[0]),
            (std::vector<std::string>{"cid:root-m:Map", "cid:1@1:List", "cid:2@1:List"}));
  // The list with its own entry is reported once, with its whole state
  // after the change rather than only the change.
  EXPECT_EQ(inserted(events[0].diff[1].diff), 2u);
  EXPECT_EQ(inserted(events[0].diff[2].diff), 1u);
  const auto& path = events[0].diff[1].path;
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].first, root("m", ContainerType::Map));
  EXPECT_EQ(path[1].second, Index::key(InternalString("l1")));
}

TEST(DocStateEventsTest, AContainerDeletedLaterInTheRunIsLeftOut) {
  Doc d;
  ContainerIdx m = d.add(root("m", ContainerType::Map));
  ContainerID l1 = normal(1, ContainerType::List);
  ContainerIdx list1 = d.add(l1, m);
  d.state.start_recording();
  ASSERT_TRUE(d.state.apply_diff(
      batch_of(Frontiers(ID{2, 1}), {map_set(m, "l1", SevoValue(l1), 1), list_insert(list1, SevoValue("x"), 1)}),
      DiffApplyMode::Import));
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 2}), {map_set(m, "l1", std::nullopt, 2)}),
                                 DiffApplyMode::Import));
  std::vector<DocDiff> events = d.state.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(ids_of(events[0]), std::vector<std::string>{"cid:root-m:Map"});
}

TEST(DocStateEventsTest, ARecordWithAnotherTriggerNeedsPreTxnFirst) {
  Doc d;
  ContainerIdx c = d.add(root("c", ContainerType::Counter));
  d.state.start_recording();
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 0}), {CalcContainerDiff(c, StateDiff(CounterDiff{1}), false, DiffApplyMode::Import)}),
                                 DiffApplyMode::Import));
  std::vector<CalcContainerDiff> local;
  local.emplace_back(c, Diff(CounterDiff{5}));
  auto refused = d.state.record_diff(batch_of(Frontiers(ID{1, 0}), std::move(local), "", EventTriggerKind::kLocal));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("should call pre_txn before record_diff"), std::string::npos);

  d.state.pre_txn(InternalString(), EventTriggerKind::kLocal);
  std::vector<CalcContainerDiff> again;
  again.emplace_back(c, Diff(CounterDiff{5}));
  ASSERT_TRUE(d.state.record_diff(batch_of(Frontiers(ID{1, 0}), std::move(again), "", EventTriggerKind::kLocal)));
  std::vector<DocDiff> events = d.state.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].by, EventTriggerKind::kImport);
  EXPECT_EQ(events[1].by, EventTriggerKind::kLocal);
  EXPECT_EQ(events[1].from, Frontiers(ID{2, 0}));
}

TEST(DocStateEventsTest, LoadingAStateRecordsEveryContainerWholeAndResetKeepsRecording) {
  Doc src;
  ContainerIdx m = src.add(root("m", ContainerType::Map));
  src.add(normal(1, ContainerType::List), m);
  src.set(m, "l", normal(1, ContainerType::List));
  src.set(m, "k", SevoValue(7));
  src.get<ListState>(src.arena.register_container(normal(1, ContainerType::List)))
      .insert(0, SevoValue("v"), IdFull{1, 5, 5});

  Doc d;
  d.state.start_recording();
  ASSERT_TRUE(d.state.import_state(src.state.export_state(), d.oplog, InternalString("load")));
  std::vector<DocDiff> events = d.state.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].by, EventTriggerKind::kImport);
  EXPECT_EQ(events[0].origin, InternalString("load"));
  EXPECT_EQ(ids_of(events[0]), (std::vector<std::string>{"cid:root-m:Map", "cid:1@1:List"}));
  EXPECT_EQ(events[0].diff[0].diff.as_map()->updated.size(), 2u);
  EXPECT_EQ(inserted(events[0].diff[1].diff), 1u);

  d.state.reset_to_empty();
  EXPECT_TRUE(d.state.is_recording());
  EXPECT_TRUE(d.state.take_events().empty());
  ContainerIdx c = d.add(root("c", ContainerType::Counter));
  ASSERT_TRUE(d.state.apply_diff(batch_of(Frontiers(ID{2, 0}), {CalcContainerDiff(c, StateDiff(CounterDiff{1}), false, DiffApplyMode::Import)}),
                                 DiffApplyMode::Import));
  events = d.state.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].from.empty());
}

TEST(DocStateEventsTest, AStateSnapshotWithoutRecordingDecodesNothing) {
  Doc src;
  ContainerIdx m = src.add(root("m", ContainerType::Map));
  src.set(m, "k", SevoValue(7));
  Doc d;
  ASSERT_TRUE(d.state.import_state(src.state.export_state(), d.oplog, InternalString("load")));
  EXPECT_EQ(d.loaded(), std::make_pair(size_t{0}, size_t{0}));
  // A state that already shows a version cannot take a snapshot.
  Doc shown;
  ASSERT_TRUE(shown.state.apply_diff(batch_of(Frontiers(ID{2, 0}), {}), DiffApplyMode::Import));
  auto refused = shown.state.import_state(src.state.export_state(), shown.oplog);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Decode error: (decode_snapshot: app state frontiers must be empty before import)");
}

}  // namespace
}  // namespace sevo

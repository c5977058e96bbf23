#include "morva/app/model/records/task_mutation.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

class FakeTasks : public TaskMutationHost {
 public:
  std::vector<MorvaTask> list;
  int64_t revision = 0;
  std::map<std::string, MorvaTask> pending;
  std::optional<std::string> editing;
  int todo_meta = 0;
  int reschedules = 0;
  int syncs = 0;

  const std::vector<MorvaTask>& tasks() const override { return list; }
  void commitTasks(std::vector<MorvaTask> t) override {
    list = std::move(t);
    ++revision;
  }
  std::map<std::string, MorvaTask>& pendingLocalTaskUpserts() override { return pending; }
  std::optional<std::string> bodyEditPageId() const override { return editing; }
  double nowMillis() const override { return 9.5; }
  void publishTodoMeta() override { ++todo_meta; }
  void rescheduleTaskReminders(const MorvaTask&, const MorvaTask&) override { ++reschedules; }
  void schedulePersonalEventKitSync() override { ++syncs; }
};

MorvaTask task(std::string id) {
  MorvaTask t;
  t.id = std::move(id);
  t.listId = "l";
  t.sortKey = "a0";
  return t;
}

TEST(TaskMutation, MissingIdChangesNothing) {
  FakeTasks host;
  host.list = {task("t")};
  EXPECT_FALSE(setTaskTitle(host, "x", "y"));
  EXPECT_EQ(host.revision, 0);
  EXPECT_TRUE(host.pending.empty());
}

TEST(TaskMutation, NormalisesStampsAndSyncsOnlyOnTrackedFields) {
  FakeTasks host;
  host.list = {task("t"), task("t")};
  // No origin and no open page count as equal: the chips refresh.
  EXPECT_TRUE(setTaskValue(host, "t", "priority", PropValue::string("high")));
  EXPECT_FALSE(host.list[0].values.contains("priority"));
  EXPECT_EQ(host.list[0].updatedAt, 9.5);
  EXPECT_EQ(host.list[1].updatedAt, 0);
  EXPECT_EQ(host.revision, 1);
  EXPECT_EQ(host.pending.count("t"), 1u);
  EXPECT_EQ(host.todo_meta, 1);
  EXPECT_EQ(host.syncs, 0);

  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> dates = {
      {"2024-05-01T09:30:00Z", "2024-05-01T09:30"}, {"2024-05-01T24:00", "2024-05-01"},
      {"2024-05-01 09:30", "2024-05-01"}, {"1.5.2024", std::nullopt}, {"2024-5-1", std::nullopt}};
  for (const auto& [in, want] : dates) {
    setTaskDates(host, "t", in, std::nullopt);
    EXPECT_EQ(host.list[0].startAt, want) << in.value_or("");
  }
  int syncs = host.syncs;
  mutateTask(host, "t", [](MorvaTask& t) {
    t.flagged = true;
    t.assignees = {{" k ", "A"}, {"k", "B"}, {std::nullopt, "Jörg"}, {std::nullopt, "jorg"}};
  });
  EXPECT_EQ(host.syncs, syncs);
  ASSERT_EQ(host.list[0].assignees.size(), 2u);
  EXPECT_EQ(host.list[0].assignees[0].pub, "k");

  MorvaTask anchor = task("other");
  anchor.sortKey = "a5";
  moveTaskToList(host, "t", "l2", &anchor);
  EXPECT_EQ(host.list[0].listId, "l2");
  EXPECT_EQ(host.list[0].sortKey, "a6");
  EXPECT_EQ(host.syncs, syncs + 1);
  moveTaskToList(host, "t", "l3", nullptr);
  EXPECT_EQ(host.list[0].sortKey, "a0");
}

class FakeReminders : public ReminderMutationHost {
 public:
  std::vector<MorvaReminder> list;
  std::set<std::string> deletions;
  std::map<std::string, MorvaReminder> upserts;
  int pushes = 0;
  int hooks = 0;
  int notices = 0;
  std::vector<MorvaReminder>& reminders() override { return list; }
  void willChangeReminders() override {}
  void didChangeReminders() override { ++notices; }
  std::set<std::string>& pendingLocalReminderDeletions() override { return deletions; }
  std::map<std::string, MorvaReminder>& pendingLocalReminderUpserts() override { return upserts; }
  void scheduleStructurePush() override { ++pushes; }
  void remindersChanged() override { ++hooks; }
  double nowMillis() const override { return 3; }
};

TEST(ReminderMutation, RescheduleReopensAndSnoozeClears) {
  FakeReminders host;
  MorvaReminder r;
  r.id = "r";
  r.fireAt = "2024-03-05T09:00";
  r.snoozedUntil = "2024-03-05T10:00";
  r.completedAt = 5;
  host.list = {r};
  host.deletions = {"r"};
  EXPECT_TRUE(rescheduleReminder(host, "r", "2024-03-06T08:00", ReminderOffsetKind::morningOf));
  EXPECT_FALSE(host.list[0].completedAt);
  EXPECT_FALSE(host.list[0].snoozedUntil);
  EXPECT_EQ(host.list[0].offsetKind, ReminderOffsetKind::morningOf);
  EXPECT_EQ(host.list[0].updatedAt, 3);
  EXPECT_TRUE(host.deletions.empty());
  EXPECT_EQ(host.upserts.at("r"), host.list[0]);
  setReminderSnoozedUntil(host, "r", "2024-03-06T09:00");
  setReminderSnoozedUntil(host, "r", std::nullopt);
  EXPECT_FALSE(host.list[0].snoozedUntil);
  EXPECT_EQ(host.pushes, 3);
  EXPECT_EQ(host.hooks, 3);
  EXPECT_FALSE(setReminderSnoozedUntil(host, "x", std::nullopt));
  EXPECT_EQ(host.pushes, 3);
  EXPECT_EQ(host.notices, 3);
}

}  // namespace
}  // namespace morva::app::model

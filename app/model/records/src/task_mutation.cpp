#include "morva/app/model/records/task_mutation.h"

#include "morva/app/model/types/sort_key.h"

namespace morva::app::model {

bool mutateTask(TaskMutationHost& host, std::string_view id, const TaskChange& change) {
  const auto& current = host.tasks();
  size_t index = current.size();
  for (size_t i = 0; i < current.size(); ++i) {
    if (current[i].id == id) {
      index = i;
      break;
    }
  }
  if (index == current.size()) return false;

  const MorvaTask before = current[index];
  std::vector<MorvaTask> copy = current;
  MorvaTask& task = copy[index];
  change(task);
  task.startAt = normalizeTaskDate(task.startAt);
  task.endAt = normalizeTaskDate(task.endAt);
  task.assignees = TaskAssigneeRef::normalized(task.assignees);
  task.values = customTaskValues(task.values);
  task.updatedAt = host.nowMillis();
  const MorvaTask after = task;

  host.commitTasks(std::move(copy));
  host.pendingLocalTaskUpserts()[after.id] = after;
  std::optional<std::string> origin_page = after.origin ? std::optional(after.origin->pageId) : std::nullopt;
  if (origin_page == host.bodyEditPageId()) host.publishTodoMeta();
  host.rescheduleTaskReminders(before, after);
  if (before.title != after.title || before.statusId != after.statusId || before.priority != after.priority ||
      before.startAt != after.startAt || before.endAt != after.endAt || before.listId != after.listId) {
    host.schedulePersonalEventKitSync();
  }
  return true;
}

bool setTaskDates(TaskMutationHost& host, std::string_view id, std::optional<std::string> start,
                  std::optional<std::string> end) {
  return mutateTask(host, id, [&](MorvaTask& t) {
    t.startAt = normalizeTaskDate(start);
    t.endAt = normalizeTaskDate(end);
  });
}

bool applyReminderPayload(TaskMutationHost& host, std::string_view id, std::string title,
                          std::optional<TaskPriority> priority, std::optional<std::string> startAt,
                          std::optional<std::string> endAt, std::string statusId) {
  return mutateTask(host, id, [&](MorvaTask& t) {
    t.title = std::move(title);
    t.priority = priority;
    t.startAt = std::move(startAt);
    t.endAt = std::move(endAt);
    t.statusId = std::move(statusId);
  });
}

bool setTaskSortKey(TaskMutationHost& host, std::string_view id, std::string sortKey) {
  return mutateTask(host, id, [&](MorvaTask& t) { t.sortKey = std::move(sortKey); });
}

bool moveTaskToList(TaskMutationHost& host, std::string_view id, std::string listId, const MorvaTask* anchor) {
  std::optional<std::string> lower = anchor ? std::optional(anchor->sortKey) : std::nullopt;
  return mutateTask(host, id, [&](MorvaTask& t) {
    t.listId = std::move(listId);
    t.sortKey = sortKeyBetween(lower, std::nullopt);
  });
}

bool setTaskList(TaskMutationHost& host, std::string_view id, const TaskList& list, std::string sortKey) {
  return mutateTask(host, id, [&](MorvaTask& t) {
    t.listId = list.id;
    t.sortKey = std::move(sortKey);
  });
}

bool setTaskTitle(TaskMutationHost& host, std::string_view id, std::string title) {
  return mutateTask(host, id, [&](MorvaTask& t) { t.title = std::move(title); });
}

bool setTaskValue(TaskMutationHost& host, std::string_view id, const std::string& key,
                  std::optional<PropValue> value) {
  return mutateTask(host, id, [&](MorvaTask& t) {
    if (value) {
      t.values[key] = std::move(*value);
    } else {
      t.values.erase(key);
    }
  });
}

bool copyTaskContent(TaskMutationHost& host, std::string_view id, const MorvaTask& source) {
  return mutateTask(host, id, [&](MorvaTask& t) {
    t.statusId = source.statusId;
    t.priority = source.priority;
    t.startAt = source.startAt;
    t.endAt = source.endAt;
    t.assignees = source.assignees;
    t.flagged = source.flagged;
    t.values = source.values;
  });
}

bool mutateReminder(ReminderMutationHost& host, std::string_view id, const ReminderChange& change) {
  auto& list = host.reminders();
  size_t index = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == id) {
      index = i;
      break;
    }
  }
  if (index == list.size()) return false;
  MorvaReminder changed = list[index];
  change(changed);
  changed.updatedAt = host.nowMillis();
  host.pendingLocalReminderDeletions().erase(changed.id);
  host.pendingLocalReminderUpserts()[changed.id] = changed;
  host.willChangeReminders();
  host.reminders()[index] = std::move(changed);
  host.scheduleStructurePush();
  host.remindersChanged();
  host.didChangeReminders();
  return true;
}

bool setReminderSnoozedUntil(ReminderMutationHost& host, std::string_view id, std::optional<std::string> until) {
  return mutateReminder(host, id, [&](MorvaReminder& r) { r.snoozedUntil = std::move(until); });
}

bool rescheduleReminder(ReminderMutationHost& host, std::string_view id, std::string fireAt,
                        ReminderOffsetKind offsetKind) {
  return mutateReminder(host, id, [&](MorvaReminder& r) {
    r.fireAt = std::move(fireAt);
    r.offsetKind = offsetKind;
    r.snoozedUntil.reset();
    r.completedAt.reset();
  });
}

}  // namespace morva::app::model

#pragma once
// The one mutation every edit of a single first-class task runs through,
// the task setters built on it, and the reminder mutation with its setters.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/types/task.h"
#include "morva/app/model/types/vault_records.h"

namespace morva::app::model {

// What the task mutation needs of the app model (GUI thread only).
class TaskMutationHost {
 public:
  virtual ~TaskMutationHost() = default;
  virtual const std::vector<MorvaTask>& tasks() const = 0;
  // Stores the collection (notifying observers only when it differs),
  // counts `tasksRevision` up and schedules the structure push.
  virtual void commitTasks(std::vector<MorvaTask> tasks) = 0;
  virtual std::map<std::string, MorvaTask>& pendingLocalTaskUpserts() = 0;
  virtual std::optional<std::string> bodyEditPageId() const = 0;
  virtual double nowMillis() const = 0;
  virtual void publishTodoMeta() = 0;
  virtual void rescheduleTaskReminders(const MorvaTask& before, const MorvaTask& after) = 0;
  virtual void schedulePersonalEventKitSync() = 0;
};

using TaskChange = std::function<void(MorvaTask&)>;

// False when no task has the id (nothing changed).
bool mutateTask(TaskMutationHost& host, std::string_view id, const TaskChange& change);

bool setTaskDates(TaskMutationHost& host, std::string_view id, std::optional<std::string> start,
                  std::optional<std::string> end);
// The state of a linked system reminder taken into the task.
bool applyReminderPayload(TaskMutationHost& host, std::string_view id, std::string title,
                          std::optional<TaskPriority> priority, std::optional<std::string> startAt,
                          std::optional<std::string> endAt, std::string statusId);
bool setTaskSortKey(TaskMutationHost& host, std::string_view id, std::string sortKey);
// Moves the task to the end of another list: after `anchor` (the target
// list's last task) or first in an empty list.
bool moveTaskToList(TaskMutationHost& host, std::string_view id, std::string listId, const MorvaTask* anchor);
bool setTaskList(TaskMutationHost& host, std::string_view id, const TaskList& list, std::string sortKey);
bool setTaskTitle(TaskMutationHost& host, std::string_view id, std::string title);
bool setTaskValue(TaskMutationHost& host, std::string_view id, const std::string& key,
                  std::optional<PropValue> value);
bool copyTaskContent(TaskMutationHost& host, std::string_view id, const MorvaTask& source);

// What the reminder mutation needs of the app model (GUI thread only).
class ReminderMutationHost {
 public:
  virtual ~ReminderMutationHost() = default;
  virtual std::vector<MorvaReminder>& reminders() = 0;
  virtual void willChangeReminders() = 0;
  virtual void didChangeReminders() = 0;
  virtual std::set<std::string>& pendingLocalReminderDeletions() = 0;
  virtual std::map<std::string, MorvaReminder>& pendingLocalReminderUpserts() = 0;
  virtual void scheduleStructurePush() = 0;
  virtual void remindersChanged() = 0;
  virtual double nowMillis() const = 0;
};

using ReminderChange = std::function<void(MorvaReminder&)>;

bool mutateReminder(ReminderMutationHost& host, std::string_view id, const ReminderChange& change);
bool setReminderSnoozedUntil(ReminderMutationHost& host, std::string_view id, std::optional<std::string> until);
// A new fire time; clears the snooze and reopens a completed reminder.
bool rescheduleReminder(ReminderMutationHost& host, std::string_view id, std::string fireAt,
                        ReminderOffsetKind offsetKind);

}  // namespace morva::app::model

#pragma once
// The first-class task family: tasks, task lists, the task schema of a
// notebook, priorities, assignees and the page block a task stems from.
// Reading normalises older and inconsistent stored forms (dates, assignees,
// reserved ids, the old origin form).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/prop_value.h"
#include "morva/app/model/types/schema.h"

namespace morva::app::model {

enum class TaskPriority : uint8_t { low, medium, high };

struct TaskOrigin {
  std::string pageId;
  std::string blockId;
  friend auto operator<=>(const TaskOrigin&, const TaskOrigin&) = default;
};

struct TaskAssigneeRef {
  std::optional<std::string> pub;
  std::string labelSnapshot;
  friend bool operator==(const TaskAssigneeRef&, const TaskAssigneeRef&) = default;

  // Trims keys and labels, drops entries without either, and keeps the
  // first entry of each person (same key, or same folded name without key).
  static std::vector<TaskAssigneeRef> normalized(const std::vector<TaskAssigneeRef>& list);
};

struct TaskList {
  std::string id;
  std::string notebookId;
  std::string sortKey;
  std::string name;
  std::optional<std::string> icon;
  std::optional<OptionColor> iconColor;
  double createdAt = 0;
  double updatedAt = 0;
  friend bool operator==(const TaskList&, const TaskList&) = default;
};

struct TaskSchema {
  std::string id;  // always the notebook id
  std::string notebookId;
  std::vector<SelectOption> statusOptions;
  std::vector<PropertyDef> properties;  // never a reserved task property id
  double createdAt = 0;
  double updatedAt = 0;
  friend bool operator==(const TaskSchema&, const TaskSchema&) = default;

  // Builds a schema whose id is the notebook id and whose properties leave
  // out every reserved id.
  static TaskSchema make(std::string notebookId, std::vector<SelectOption> statusOptions,
                         std::vector<PropertyDef> properties, double createdAt, double updatedAt);
  const SelectOption* statusOption(std::string_view id) const;
};

struct MorvaTask {
  std::string id;
  std::string notebookId;
  std::string listId;
  std::string sortKey;
  std::string title;
  std::string statusId;
  std::optional<TaskPriority> priority;
  std::optional<std::string> startAt;
  std::optional<std::string> endAt;
  std::vector<TaskAssigneeRef> assignees;
  bool flagged = false;
  PropValues values;  // never a reserved task property id
  std::optional<TaskOrigin> origin;
  double createdAt = 0;
  double updatedAt = 0;
  friend bool operator==(const MorvaTask&, const MorvaTask&) = default;
};

// The ids of a task's own fields, which never appear among custom
// properties or values.
const std::set<std::string, std::less<>>& reservedTaskPropertyIds();
bool isCustomTaskPropertyId(std::string_view id);
PropValues customTaskValues(const PropValues& values);

// A stored start or end as a day, or a day and "HH:mm"; seconds, fractions
// and zones dropped; none without a day.
std::optional<std::string> normalizeTaskDate(const std::optional<std::string>& text);

json::Result<TaskList> readTaskList(const json::Document& d);
void write(json::Out& out, const TaskList& v);
json::Result<TaskSchema> readTaskSchema(const json::Document& d);
void write(json::Out& out, const TaskSchema& v);
json::Result<MorvaTask> readMorvaTask(const json::Document& d);
void write(json::Out& out, const MorvaTask& v);
json::Result<TaskAssigneeRef> readTaskAssigneeRef(const json::Document& d);
void write(json::Out& out, const TaskAssigneeRef& v);
json::Result<TaskOrigin> readTaskOrigin(const json::Document& d);
void write(json::Out& out, const TaskOrigin& v);

// ---- Built-in task fields: property definitions standing for a task's own
// fields, so that the record machinery can treat a task like a row. Names
// are looked up when called and never stored.
std::vector<PropertyDef> builtInTaskPropertyDefs(const std::vector<SelectOption>& statusOptions,
                                                 const Localizer& l10n);
std::vector<PropertyDef> taskPropertyDefsWithoutStatus(const Localizer& l10n);
// Three new options (to do, in progress, done) with fresh lower-case UUIDs.
std::vector<SelectOption> defaultStatusOptions(const Localizer& l10n);
PropertyDef priorityPropertyDef(const Localizer& l10n);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<TaskPriority> {
  static constexpr std::array<std::string_view, 3> names{"low", "medium", "high"};
};
}  // namespace morva::app::model::json

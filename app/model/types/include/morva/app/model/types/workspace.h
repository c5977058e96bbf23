#pragma once
// Where the tasks of the task and calendar workspaces come from: own
// notebooks and the system's calendars and reminder lists. Only the values
// the record projections carry are declared here.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "morva/app/model/types/task.h"

namespace morva::app::model {

// One source of tasks or events: a notebook, a system calendar or a system
// reminder list, with the source's own identifier. Ordered by case, then id.
struct WorkspaceSourceID {
  enum class Kind : uint8_t { morvaNotebook, eventKitCalendar, eventKitReminderList };
  Kind kind = Kind::morvaNotebook;
  std::string id;

  static WorkspaceSourceID notebook(std::string id) { return {Kind::morvaNotebook, std::move(id)}; }
  friend auto operator<=>(const WorkspaceSourceID&, const WorkspaceSourceID&) = default;
  // Length-prefixed kind and id ("14#morva-notebook3#nb1"): built, never parsed.
  std::string storage_key() const;
};

// A record inside a source.
struct WorkspaceRecordID {
  WorkspaceSourceID source;
  std::string item_id;
  friend auto operator<=>(const WorkspaceRecordID&, const WorkspaceRecordID&) = default;
  // The source key and the item id, each length-prefixed: no two ids share one.
  std::string storage_key() const;
};

// A task read from a system calendar or reminder list.
struct ExternalTaskSnapshot {
  WorkspaceRecordID id;
  std::string sourceOrderKey;
  std::string title;
  bool isCompleted = false;
  std::optional<TaskPriority> priority;
  std::optional<std::string> startAt;
  std::optional<std::string> endAt;
  std::optional<double> createdAt;
  std::optional<double> updatedAt;
  friend bool operator==(const ExternalTaskSnapshot&, const ExternalTaskSnapshot&) = default;
};

// One task of a workspace: an own task with the source it came from, or an
// external one.
struct TaskRecord {
  struct Morva {
    WorkspaceSourceID sourceID;
    MorvaTask task;
    friend bool operator==(const Morva&, const Morva&) = default;
  };
  std::variant<Morva, ExternalTaskSnapshot> value;

  const Morva* asMorva() const { return std::get_if<Morva>(&value); }
  const ExternalTaskSnapshot* asExternal() const { return std::get_if<ExternalTaskSnapshot>(&value); }
  WorkspaceRecordID recordID() const;
  const WorkspaceSourceID& sourceID() const;
  friend bool operator==(const TaskRecord&, const TaskRecord&) = default;
};

enum class WorkspaceModule : uint8_t { tasks, calendar };

struct WorkspaceSourceAvailability {
  enum class Kind : uint8_t { failed, available, unavailable, permissionRequired, permissionDenied, loading };
  Kind kind = Kind::available;
  std::string failure;  // the text of `failed`
  friend bool operator==(const WorkspaceSourceAvailability&, const WorkspaceSourceAvailability&) = default;
};

// Every capability bit of an own notebook.
inline constexpr int64_t kAllSourceCapabilities = 2047;

struct WorkspaceSourceDescriptor {
  WorkspaceSourceID id;
  WorkspaceModule module = WorkspaceModule::tasks;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> colorHex;
  WorkspaceSourceAvailability availability;
  int64_t capabilities = 0;
  friend bool operator==(const WorkspaceSourceDescriptor&, const WorkspaceSourceDescriptor&) = default;
};

}  // namespace morva::app::model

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

struct WorkspaceSourceID {
  enum class Kind : uint8_t { morvaNotebook, eventKitCalendar, eventKitReminderList };
  Kind kind = Kind::morvaNotebook;
  std::string id;

  static WorkspaceSourceID notebook(std::string id) { return {Kind::morvaNotebook, std::move(id)}; }
  // Case order first, then the id text.
  friend auto operator<=>(const WorkspaceSourceID&, const WorkspaceSourceID&) = default;
  // The length-prefixed key: "<n>#<kind><m>#<id>" with UTF-8 lengths.
  std::string storageKey() const;
};

struct WorkspaceRecordID {
  WorkspaceSourceID sourceID;
  std::string itemID;
  friend auto operator<=>(const WorkspaceRecordID&, const WorkspaceRecordID&) = default;
  // "<n>#<source key><m>#<item id>", so that no two ids share a key.
  std::string storageKey() const;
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

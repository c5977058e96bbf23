#pragma once
// How one person set up the task and calendar workspaces of one notebook in
// one vault on this device: which further sources each workspace shows, and
// the workspace preferences (route, calendar mode and focus, the personal
// sync's mirror maps and links, preset overrides, the legacy migration's
// progress). Both stay on the device, in the user defaults, under keys that
// name the vault path and the notebook; they never enter the vault.
//
// Thread rule: main thread only.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/model/workspace/task_workspace_projection.h"
#include "morva/app/model/workspace_route.h"

namespace morva::app::model {

// The title key of a smart view of the task workspace.
std::string_view smart_view_title_key(TaskWorkspaceSmartView v);

enum class WorkspacePresetKind : uint8_t {
  tasksInbox, tasksToday, tasksPlanned, tasksFlagged, tasksPriority, tasksCompleted, tasksAssignedToMe,
  calendarToday, calendarWeek, calendarMonth, calendarAgenda
};

// The user's overrides of one preset view.
struct WorkspacePresetPresentation {
  std::vector<SortSpec> sorts;
  std::optional<std::vector<std::string>> visibleUniversalPropertyIDs;
  std::optional<ViewCalendarMode> calendarMode;
  friend bool operator==(const WorkspacePresetPresentation&, const WorkspacePresetPresentation&) = default;
  // Only the built-in task properties other than the status, without
  // repeats.
  WorkspacePresetPresentation normalized() const;
};

enum class WorkspaceLegacyMigrationState : uint8_t { notStarted, preferencesPersisted, cleanupComplete };

struct WorkspaceLocalPreferences {
  int64_t version = 1;
  TaskWorkspaceRoute taskRoute;
  ViewCalendarMode calendarMode = ViewCalendarMode::monat;
  std::optional<WorkspaceSourceID> calendarFocusedSourceID;
  std::optional<std::map<std::string, std::string>> reminderSyncTargetListIDs;
  std::optional<std::map<std::string, std::string>> taskReminderMirrorSourceIDs;
  // The personal sync's link records, kept as stored: the sync owns their
  // fields. Each must be an object; "taskListID" (task links) and
  // "notebookID" (note links) decide which links stay.
  std::optional<std::map<std::string, json::Document>> taskReminderSyncLinks;
  std::optional<std::map<std::string, std::string>> noteEventMirrorCalendarIDs;
  std::optional<std::map<std::string, json::Document>> noteEventSyncLinks;
  std::map<std::string, WorkspacePresetPresentation> presetPresentations;
  WorkspaceLegacyMigrationState legacyMigrationState = WorkspaceLegacyMigrationState::notStarted;
  friend bool operator==(const WorkspaceLocalPreferences&, const WorkspaceLocalPreferences&) = default;

  static WorkspaceLocalPreferences defaults() { return {}; }
  // Drops what no reader may rely on: unknown presets, a focused reminder
  // list, empty maps, links whose mirror entry is gone.
  void normalize();
};

json::Result<WorkspaceLocalPreferences> readWorkspaceLocalPreferences(const json::Document& d);
void write(json::Out& out, const WorkspaceLocalPreferences& v);

// The entries of the focused source only (the calendar workspace's focus).
template <class T>
std::map<WorkspaceSourceID, T> focused_entries(const std::map<WorkspaceSourceID, T>& by_source,
                                               const WorkspaceSourceID& focus) {
  std::map<WorkspaceSourceID, T> out;
  if (auto it = by_source.find(focus); it != by_source.end()) out.emplace(*it);
  return out;
}

// Standard Base64 of the UTF-8 bytes with "/" as "_", "+" as "-", no "=".
std::string url_safe_key_part(std::string_view text);

class WorkspaceSourceSelectionStore {
 public:
  explicit WorkspaceSourceSelectionStore(UserDefaults& defaults) : defaults_(defaults) {}
  // Never fails: an unreadable current record falls back to the old
  // notebook list (moved once to the current key), else to no sources.
  WorkspaceSourceSelection load(const std::string& vault_path, const std::string& host_notebook_id,
                                WorkspaceModule module);
  void save(const WorkspaceSourceSelection& selection, const std::string& vault_path);

 private:
  UserDefaults& defaults_;
};

class WorkspacePreferencesStore {
 public:
  explicit WorkspacePreferencesStore(UserDefaults& defaults) : defaults_(defaults) {}
  // Never fails: missing, unreadable or other-version records load as the
  // defaults (the stored bytes stay until the next save).
  WorkspaceLocalPreferences load(const std::string& vault_path, const std::string& notebook_id) const;
  // False when the record could not be encoded; then nothing is written.
  bool save(const WorkspaceLocalPreferences& prefs, const std::string& vault_path, const std::string& notebook_id);

 private:
  UserDefaults& defaults_;
};

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<WorkspaceModule> {
  static constexpr std::array<std::string_view, 2> names{"tasks", "calendar"};
};
template <>
struct EnumNames<WorkspacePresetKind> {
  static constexpr std::array<std::string_view, 11> names{
      "tasksInbox",       "tasksToday",        "tasksPlanned",  "tasksFlagged",  "tasksPriority",  "tasksCompleted",
      "tasksAssignedToMe", "calendarToday",    "calendarWeek",  "calendarMonth", "calendarAgenda"};
};
template <>
struct EnumNames<WorkspaceLegacyMigrationState> {
  static constexpr std::array<std::string_view, 3> names{"notStarted", "preferencesPersisted", "cleanupComplete"};
};
}  // namespace morva::app::model::json

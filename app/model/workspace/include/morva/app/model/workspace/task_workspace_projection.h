#pragma once
// The record projection of the task workspace: from the workspace's host
// notebook, its module, the sources the user selected and what is focused
// to one `RecordProjection` of own tasks and system reminders. A pure read
// of the model's collections; every mismatch with the current state gives
// no projection, and the caller shows its empty state.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morva/app/model/filters/record_projection.h"
#include "morva/app/model/types/localizer.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/vault_records.h"
#include "morva/app/model/types/workspace.h"

namespace morva::app::model {

// Capability raw values of an own notebook.
inline constexpr int64_t kReducedNotebookCapabilities = 0x101;

// The sources the user picked for a workspace, in the user's order.
struct WorkspaceSourceSelection {
  std::string hostNotebookID;
  WorkspaceModule module = WorkspaceModule::tasks;
  std::vector<WorkspaceSourceID> additionalSourceIDs;
  friend bool operator==(const WorkspaceSourceSelection&, const WorkspaceSourceSelection&) = default;
};

// What a workspace view shows: one source, one task list of a notebook,
// or every selected source together.
struct WorkspaceProjectionFocus {
  struct Source {
    WorkspaceSourceID id;
  };
  struct TaskList {
    WorkspaceSourceID sourceID;
    std::string list;
  };
  struct Aggregate {};
  std::variant<Source, TaskList, Aggregate> value;
};

struct WorkspaceProjectionContext {
  std::string hostNotebookID;
  WorkspaceModule module = WorkspaceModule::tasks;
  WorkspaceSourceSelection selection;
  WorkspaceProjectionFocus focus;
};

// The model state the projection reads. The reminder callbacks may be
// empty (no system reminders).
struct TaskWorkspaceState {
  std::optional<std::string> activeNotebookId;
  const std::vector<Notebook>* notebooks = nullptr;
  const std::map<std::string, std::string>* notebookRoles = nullptr;  // notebook id -> role
  const std::vector<TaskSchema>* taskSchemas = nullptr;
  const std::vector<TaskList>* taskLists = nullptr;
  const std::vector<MorvaTask>* tasks = nullptr;
  bool isPreparingForTermination = false;
  std::function<std::vector<ExternalTaskSnapshot>(const std::string& reminderListId)> reminderListSnapshots;
  std::function<std::optional<WorkspaceSourceDescriptor>(const std::string& reminderListId)> reminderListDescriptor;
  // The reminder list mirrored into a task list, if any.
  std::function<std::optional<std::string>(const std::string& taskListId)> mirroredReminderList;
};

// Full access, unless the model is quitting or the notebook's role is
// neither "owner" nor "editor".
int64_t notebookCapabilities(const std::string& notebookId, const TaskWorkspaceState& state);
// A notebook whose role is exactly "revoked".
bool isNotebookRevoked(const std::string& notebookId, const TaskWorkspaceState& state);

// Without revoked notebooks, the host, sources that do not fit the module
// and repeats (the first stays); the user's order is kept.
WorkspaceSourceSelection sanitizedSourceSelection(const WorkspaceSourceSelection& selection,
                                                  const TaskWorkspaceState& state);
// The host notebook first, then the additional sources that are available.
std::vector<WorkspaceSourceID> resolvedWorkspaceSourceIDs(const std::set<WorkspaceSourceID>& available,
                                                          const std::string& hostNotebookID,
                                                          const std::vector<WorkspaceSourceID>& additional);

std::optional<RecordProjection> taskWorkspaceProjection(const WorkspaceProjectionContext& context,
                                                        const TaskWorkspaceState& state, const Localizer& l10n);

}  // namespace morva::app::model

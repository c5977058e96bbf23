#include "morva/app/model/workspace/task_workspace_projection.h"

#include <algorithm>
#include <set>

namespace morva::app::model {
namespace {

using Kind = WorkspaceSourceID::Kind;

bool fits_module(const WorkspaceSourceID& id, WorkspaceModule module) {
  switch (id.kind) {
    case Kind::morvaNotebook: return true;
    case Kind::eventKitReminderList: return module == WorkspaceModule::tasks;
    case Kind::eventKitCalendar: return module == WorkspaceModule::calendar;
  }
  return false;
}

const TaskSchema* schema_of(const std::string& notebookId, const TaskWorkspaceState& state) {
  for (const auto& s : *state.taskSchemas) {
    if (s.notebookId == notebookId) return &s;
  }
  return nullptr;
}

std::optional<std::string> notebook_name(const std::string& notebookId, const TaskWorkspaceState& state) {
  for (const auto& n : *state.notebooks) {
    if (n.id == notebookId) return n.name;
  }
  return std::nullopt;
}

std::vector<TaskRecord> snapshots_of(const std::string& reminderListId, const TaskWorkspaceState& state) {
  std::vector<TaskRecord> out;
  if (!state.reminderListSnapshots) return out;
  for (auto& s : state.reminderListSnapshots(reminderListId)) out.push_back(TaskRecord{std::move(s)});
  return out;
}

std::optional<WorkspaceSourceDescriptor> descriptor_of(const std::string& reminderListId,
                                                       const TaskWorkspaceState& state) {
  return state.reminderListDescriptor ? state.reminderListDescriptor(reminderListId) : std::nullopt;
}

bool contains(const std::vector<WorkspaceSourceID>& ids, const WorkspaceSourceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

int64_t notebookCapabilities(const std::string& notebookId, const TaskWorkspaceState& state) {
  if (state.isPreparingForTermination) return kReducedNotebookCapabilities;
  const auto* roles = state.notebookRoles;
  if (!roles || roles->empty()) return kAllSourceCapabilities;
  auto it = roles->find(notebookId);
  if (it == roles->end()) return kAllSourceCapabilities;
  return it->second == "owner" || it->second == "editor" ? kAllSourceCapabilities : kReducedNotebookCapabilities;
}

bool isNotebookRevoked(const std::string& notebookId, const TaskWorkspaceState& state) {
  const auto* roles = state.notebookRoles;
  if (!roles || roles->empty()) return false;
  auto it = roles->find(notebookId);
  return it != roles->end() && it->second == "revoked";
}

WorkspaceSourceSelection sanitizedSourceSelection(const WorkspaceSourceSelection& selection,
                                                  const TaskWorkspaceState& state) {
  WorkspaceSourceSelection out{selection.hostNotebookID, selection.module, {}};
  std::set<WorkspaceSourceID> seen;
  for (const auto& id : selection.additionalSourceIDs) {
    if (id.kind == Kind::morvaNotebook && (id.id == selection.hostNotebookID || isNotebookRevoked(id.id, state))) {
      continue;
    }
    if (!fits_module(id, selection.module) || !seen.insert(id).second) continue;
    out.additionalSourceIDs.push_back(id);
  }
  return out;
}

std::vector<WorkspaceSourceID> resolvedWorkspaceSourceIDs(const std::set<WorkspaceSourceID>& available,
                                                          const std::string& hostNotebookID,
                                                          const std::vector<WorkspaceSourceID>& additional) {
  const auto host = WorkspaceSourceID::notebook(hostNotebookID);
  std::vector<WorkspaceSourceID> out{host};
  for (const auto& id : additional) {
    if ((id == host || available.count(id)) && !contains(out, id)) out.push_back(id);
  }
  return out;
}

std::optional<RecordProjection> taskWorkspaceProjection(const WorkspaceProjectionContext& context,
                                                        const TaskWorkspaceState& state, const Localizer& l10n) {
  const auto& notebooks = *state.notebooks;
  std::optional<std::string> current = state.activeNotebookId;
  if (!current && !notebooks.empty()) current = notebooks.front().id;
  if (!current) return std::nullopt;
  const std::string& host = context.hostNotebookID;
  if (*current != host || context.selection.hostNotebookID != host || context.selection.module != context.module ||
      isNotebookRevoked(host, state)) {
    return std::nullopt;
  }
  const WorkspaceSourceSelection selection = sanitizedSourceSelection(context.selection, state);
  std::set<WorkspaceSourceID> available;
  for (const auto& n : notebooks) {
    if (!isNotebookRevoked(n.id, state)) available.insert(WorkspaceSourceID::notebook(n.id));
  }
  for (const auto& id : selection.additionalSourceIDs) {
    if (id.kind != Kind::morvaNotebook && fits_module(id, context.module)) available.insert(id);
  }
  const auto resolved = resolvedWorkspaceSourceIDs(available, host, selection.additionalSourceIDs);
  const bool tasksModule = context.module == WorkspaceModule::tasks;

  if (std::holds_alternative<WorkspaceProjectionFocus::Aggregate>(context.focus.value)) {
    std::vector<std::string> notebookIds;
    for (const auto& id : resolved) {
      if (id.kind == Kind::morvaNotebook) notebookIds.push_back(id.id);
    }
    const std::set<std::string> included(notebookIds.begin(), notebookIds.end());
    std::map<std::string, TaskSchema> schemas;
    for (const auto& s : *state.taskSchemas) schemas.emplace(s.notebookId, s);  // the first of a notebook wins
    std::map<std::string, std::string> names;
    std::map<std::string, int64_t> capabilities;
    for (const auto& n : notebooks) {
      names.emplace(n.id, n.name);
      capabilities.emplace(n.id, notebookCapabilities(n.id, state));
    }
    std::vector<MorvaTask> tasks;
    for (const auto& t : *state.tasks) {
      if (included.count(t.notebookId)) tasks.push_back(t);
    }
    auto projection = RecordProjection::workspaceTasks(host, notebookIds, schemas, tasks, names, capabilities, l10n);
    if (!projection || !tasksModule) return projection;
    std::set<std::string> lists;
    for (const auto& id : resolved) {
      if (id.kind == Kind::eventKitReminderList) lists.insert(id.id);
    }
    std::vector<TaskRecord> records;
    std::map<WorkspaceSourceID, WorkspaceSourceDescriptor> descriptors;
    for (const auto& list : lists) {
      for (auto& r : snapshots_of(list, state)) records.push_back(std::move(r));
      if (auto d = descriptor_of(list, state)) descriptors.emplace(WorkspaceSourceID{Kind::eventKitReminderList, list}, *d);
    }
    return projection->appendingTasks(records, descriptors, l10n);
  }

  if (const auto* focus = std::get_if<WorkspaceProjectionFocus::Source>(&context.focus.value)) {
    const WorkspaceSourceID& id = focus->id;
    if (!contains(resolved, id)) return std::nullopt;
    switch (id.kind) {
      case Kind::morvaNotebook: {
        const TaskSchema* schema = schema_of(id.id, state);
        if (!schema) return std::nullopt;
        return RecordProjection::tasks(id.id, std::nullopt, *schema, *state.tasks, notebook_name(id.id, state),
                                       notebookCapabilities(id.id, state), l10n);
      }
      case Kind::eventKitCalendar:
        if (tasksModule) return std::nullopt;
        return RecordProjection::workspaceRecords(host, {}, {}, {}, l10n);
      case Kind::eventKitReminderList: {
        if (!tasksModule) return std::nullopt;
        std::map<WorkspaceSourceID, WorkspaceSourceDescriptor> descriptors;
        if (auto d = descriptor_of(id.id, state)) descriptors.emplace(id, *d);
        return RecordProjection::workspaceRecords(host, snapshots_of(id.id, state), {}, descriptors, l10n);
      }
    }
    return std::nullopt;
  }

  const auto& focus = std::get<WorkspaceProjectionFocus::TaskList>(context.focus.value);
  if (!tasksModule || !contains(resolved, focus.sourceID) || focus.sourceID.kind != Kind::morvaNotebook) {
    return std::nullopt;
  }
  const TaskList* list = nullptr;
  for (const auto& l : *state.taskLists) {
    if (l.id == focus.list) {
      list = &l;
      break;
    }
  }
  if (!list || list->notebookId != focus.sourceID.id) return std::nullopt;
  if (state.mirroredReminderList) {
    if (auto mirrored = state.mirroredReminderList(list->id)) {
      const WorkspaceSourceID reminders{Kind::eventKitReminderList, *mirrored};
      if (contains(resolved, reminders)) {
        if (auto d = descriptor_of(*mirrored, state)) {
          return RecordProjection::externalTaskList(*list, reminders, snapshots_of(*mirrored, state), *d, l10n);
        }
      }
    }
  }
  const TaskSchema* schema = schema_of(list->notebookId, state);
  if (!schema) return std::nullopt;
  return RecordProjection::taskList(*list, *schema, *state.tasks, notebook_name(list->notebookId, state),
                                    notebookCapabilities(list->notebookId, state), l10n);
}

}  // namespace morva::app::model

#pragma once
// Where the task workspace stands: a smart view across all sources, one list
// of one source, or everything of one source; and the source ids it names.
#include <string>
#include <string_view>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/workspace.h"

namespace morva::app::model {

json::Result<WorkspaceSourceID> readWorkspaceSourceID(const json::Document& d);
void write(json::Out& out, const WorkspaceSourceID& v);

enum class TaskWorkspaceSmartView : uint8_t { inbox, today, planned, flagged, priority, completed, assignedToMe };

struct TaskWorkspaceRoute {
  enum class Kind : uint8_t { smart, list, source };
  Kind kind = Kind::smart;
  TaskWorkspaceSmartView smart = TaskWorkspaceSmartView::inbox;  // smart only
  WorkspaceSourceID source;                                       // list and source
  std::string list_id;                                            // list only

  static TaskWorkspaceRoute smart_view(TaskWorkspaceSmartView v) { return {Kind::smart, v, {}, {}}; }
  static TaskWorkspaceRoute list(WorkspaceSourceID s, std::string list) {
    return {Kind::list, {}, std::move(s), std::move(list)};
  }
  static TaskWorkspaceRoute whole_source(WorkspaceSourceID s) { return {Kind::source, {}, std::move(s), {}}; }
  friend bool operator==(const TaskWorkspaceRoute& a, const TaskWorkspaceRoute& b);
};

// {"smart":{"_0":view}}, {"list":{"sourceID":..,"listID":..}} or
// {"source":{"_0":..}}: exactly one known key.
json::Result<TaskWorkspaceRoute> readTaskWorkspaceRoute(const json::Document& d);
void write(json::Out& out, const TaskWorkspaceRoute& v);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<WorkspaceSourceID::Kind> {
  static constexpr std::array<std::string_view, 3> names{"morvaNotebook", "eventKitCalendar", "eventKitReminderList"};
};
template <>
struct EnumNames<TaskWorkspaceSmartView> {
  static constexpr std::array<std::string_view, 7> names{"inbox",    "today",     "planned",     "flagged",
                                                         "priority", "completed", "assignedToMe"};
};
}  // namespace morva::app::model::json

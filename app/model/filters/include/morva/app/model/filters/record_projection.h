#pragma once
// The records of a view's source prepared for the views: the rows of a
// database, the notes of a notebook, the tasks of a list or notebook, or the
// task workspace mixing own and external tasks. One lookup answers every
// property of every record; the view's record list (parent, filter, done
// records, order, groups) is built on that lookup.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morva/app/model/filters/record_sort.h"
#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/localizer.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/workspace.h"

namespace morva::app::model {

// A page (with the database it is a row of, if any) or a task.
struct ViewRecord {
  struct Page {
    PreviewPage page;
    std::shared_ptr<const DatabaseDef> db;  // shared by the rows of one database
    friend bool operator==(const Page& a, const Page& b) {
      return a.page == b.page && (a.db == b.db || (a.db && b.db && *a.db == *b.db));
    }
  };
  std::variant<Page, TaskRecord> value;

  const Page* asPage() const { return std::get_if<Page>(&value); }
  const TaskRecord* asTask() const { return std::get_if<TaskRecord>(&value); }
  // "page:<id>" or "task:<storage key>": unique within a projection.
  std::string identityText() const;
  friend bool operator==(const ViewRecord&, const ViewRecord&) = default;
};

struct RecordGroup {
  std::string key;
  std::vector<const ViewRecord*> records;
};

// The records of one source with the properties views may use. A plain
// value; the record lists point into it.
struct RecordProjection {
  RecordSource source;
  std::vector<PropertyDef> properties;  // display order; the first of a repeated id counts
  std::vector<ViewRecord> records;
  std::map<WorkspaceSourceID, TaskSchema> taskSchemasBySource;
  std::map<WorkspaceSourceID, WorkspaceSourceDescriptor> taskSourceDescriptors;
  std::set<std::string> taskNotebookIds;
  std::set<WorkspaceSourceID> taskSourceIDs;

  // A projection fed by task sources ignores conditions, sorts and groups
  // on ids its properties lack.
  bool isTaskProjection() const { return !taskSourceIDs.empty(); }
  // "__title" finds the property "title".
  const PropertyDef* property(std::string_view id) const;
  bool acceptsProperty(std::string_view id) const;
  const TaskSchema* taskSchema(const TaskRecord& record) const;
  const WorkspaceSourceDescriptor* taskSourceDescriptor(const WorkspaceSourceID& id) const;
  // The one way to read a property of a record; absent where the record
  // has no value (a task record has none for ids the projection lacks).
  std::optional<PropValue> value(const ViewRecord& record, std::string_view propertyId) const;

  // ---- the view's record list ----

  // The records of the view: children of the parent page, through the
  // filter, without done records (with `hideDone`), in the view's order.
  // `today` resolves relative dates; `localeId` orders titles.
  std::vector<const ViewRecord*> viewRecords(const ViewConfig& config, std::string_view today,
                                             std::string_view localeId) const;
  // Those records split by `groupBy`; one group with the empty key without
  // a usable `groupBy`. Select and status groups come in option order.
  std::vector<RecordGroup> groups(const ViewConfig& config, std::string_view today, std::string_view localeId) const;
  bool matches(const ViewRecord& record, const FilterNode& node, std::string_view today) const;
  // Adds the option positions of a select or status property.
  void collectOptionRanks(std::string_view propId, OptionRanks& into) const;

  // ---- builders: they only assemble, keeping the given order ----

  static RecordProjection database(const DatabaseDef& db, const std::vector<PreviewPage>& rows,
                                   const Localizer& l10n);
  static RecordProjection notes(std::string notebookId, std::optional<std::string> parentPage,
                                const std::vector<PreviewPage>& pages);
  static RecordProjection taskList(const TaskList& list, const TaskSchema& schema,
                                   const std::vector<MorvaTask>& tasks, const std::optional<std::string>& sourceName,
                                   std::optional<int64_t> capabilities, const Localizer& l10n);
  static RecordProjection tasks(const std::string& notebookId, const std::optional<std::vector<std::string>>& listIds,
                                const TaskSchema& schema, const std::vector<MorvaTask>& tasks,
                                const std::optional<std::string>& sourceName, std::optional<int64_t> capabilities,
                                const Localizer& l10n);
  // None when the primary notebook has no schema.
  static std::optional<RecordProjection> workspaceTasks(const std::string& primaryNotebookId,
                                                        const std::vector<std::string>& notebookIds,
                                                        const std::map<std::string, TaskSchema>& schemas,
                                                        const std::vector<MorvaTask>& tasks,
                                                        const std::map<std::string, std::string>& names,
                                                        const std::map<std::string, int64_t>& capabilities,
                                                        const Localizer& l10n);
  static RecordProjection workspaceRecords(const std::string& primaryNotebookId,
                                           const std::vector<TaskRecord>& records,
                                           const std::map<WorkspaceSourceID, TaskSchema>& schemas,
                                           const std::map<WorkspaceSourceID, WorkspaceSourceDescriptor>& descriptors,
                                           const Localizer& l10n);
  static RecordProjection externalTaskList(const TaskList& list, const WorkspaceSourceID& sourceID,
                                           const std::vector<TaskRecord>& records,
                                           const WorkspaceSourceDescriptor& descriptor, const Localizer& l10n);
  // A copy with the task records appended and the descriptors merged; the
  // properties become the task columns without status.
  RecordProjection appendingTasks(const std::vector<TaskRecord>& tasks,
                                  const std::map<WorkspaceSourceID, WorkspaceSourceDescriptor>& descriptors,
                                  const Localizer& l10n) const;
};

// Group keys ordered by option rank (keys naming no option last, in plain
// text order).
bool groupKeyPrecedes(const std::string& a, const std::string& b, const std::map<std::string, int64_t>& ranks);

// One descriptor per notebook: its name (else its id) as title, its
// capabilities (else every capability).
std::vector<std::pair<WorkspaceSourceID, WorkspaceSourceDescriptor>> notebookSourceDescriptors(
    const std::set<std::string>& notebookIds, const std::map<std::string, std::string>& names,
    const std::map<std::string, int64_t>& capabilities);

}  // namespace morva::app::model

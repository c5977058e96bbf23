#pragma once
// The typed structure of the open vault as the views read it: notebooks,
// pages, databases, saved views, tasks, task lists and task schemas, each
// collection with its revision counter; the derived values of formula,
// rollup and reverse relation columns; the projection of a view's source;
// and the rows and figures of charts. Derived values and chart figures are
// cached and dropped whole when the structure revision key changes (any
// counter, the active notebook or the local day).
//
// Thread rule: the GUI thread only, like the views that read it. Pointers
// and references handed out stay valid until the next write of the
// collection they point into.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morva/app/model/charts/chart_dataset.h"
#include "morva/app/model/charts/chart_spec.h"
#include "morva/app/model/filters/database_preview.h"
#include "morva/app/model/filters/field_values.h"
#include "morva/app/model/filters/record_projection.h"
#include "morva/app/model/filters/record_query.h"
#include "morva/app/model/formulas/relations.h"

namespace morva::app::model {

class StructureModel final : public DerivedModel {
 public:
  // `today` gives the local day ("yyyy-MM-dd"); the system clock when empty.
  explicit StructureModel(const Localizer& l10n, std::function<std::string()> today = {});
  StructureModel(const StructureModel&) = delete;
  StructureModel& operator=(const StructureModel&) = delete;

  // Empties every collection (each counter still rises).
  void clear();

  // Each write replaces the collection and raises its counter by one.
  void setNotebooks(std::vector<Notebook> v);
  void setPages(std::vector<PreviewPage> v);
  void setDatabaseDefs(std::vector<DatabaseDef> v);
  void setViewDefs(std::vector<ViewDef> v);
  void setTasks(std::vector<MorvaTask> v);
  void setTaskSchemas(std::vector<TaskSchema> v);
  void setTaskLists(std::vector<TaskList> v);
  void setActiveNotebookId(std::optional<std::string> id);
  // Whether the user may edit a notebook's tasks (all of them when unset).
  void setNotebookEditable(std::function<bool(std::string_view notebookId)> fn) { canEdit_ = std::move(fn); }

  const std::vector<PreviewPage>& pages() const { return pages_; }
  const std::vector<DatabaseDef>& databaseDefs() const { return databases_; }
  const std::vector<ViewDef>& viewDefs() const { return views_; }
  int64_t viewDefsRevision() const { return viewsRevision_; }
  std::string today() const;

  // ---- what derived values read ----
  Revisions revisions() const override { return revisions_; }
  std::string structureRevisionKey() const override;
  std::optional<std::string> activeNotebookId() const override { return activeNotebookId_; }
  std::vector<const DatabaseDef*> databasesInActiveNotebook() const override;
  // The rows of a database in page order.
  std::vector<const PreviewPage*> rows(std::string_view databaseId) const override;
  const std::vector<Notebook>& notebooks() const override { return notebooks_; }
  const std::vector<MorvaTask>& tasks() const override { return tasks_; }
  const std::vector<TaskList>& taskLists() const override { return taskLists_; }
  const std::vector<TaskSchema>& taskSchemas() const override { return taskSchemas_; }
  const TaskSchema* taskSchema(std::string_view notebookId) const override;
  const DatabaseDef* databaseDefWithId(std::string_view id) const override;
  const PreviewPage* pageWithId(std::string_view id) const override;
  const MorvaTask* task(std::string_view id) const override;
  const TaskList* taskList(std::string_view id) const override;
  const Notebook* notebook(std::string_view id) const;

  // ---- derived values ----

  // The value of a formula, rollup or reverse relation ("rev:") column of a
  // row; none for stored columns and unknown ids. Cached per revision key.
  std::optional<PropValue> derivedValue(const PreviewPage& row, std::string_view propId, const DatabaseDef& db);
  // `derivedValue` as the views' resolver; valid while the model lives.
  DerivedValueResolver resolver();
  // The text of a rollup cell (error texts flagged).
  RollupDisplay rollupDisplay(const PropertyDef& prop, const PreviewPage* row, const DatabaseDef& db);
  // The virtual reverse relation columns of a database.
  std::vector<PropertyDef> relationBacklinkColumns(const DatabaseDef& db) const;
  size_t derivedValuesComputed() const { return derived_.computed(); }

  // ---- views ----

  // The records of a source prepared for a view; none when its database
  // (or a natively stored one), notebook, list or task schema is missing.
  std::optional<RecordProjection> recordProjection(const RecordSource& source) const;
  // The saved views of a database, in stored order.
  std::vector<const ViewDef*> views(std::string_view databaseId) const;
  // One summary per database of the active notebook, with its rows and
  // saved views, dated against today.
  std::vector<PreviewDatabase> previewDatabasesInActiveNotebook() const;
  // The rows of a saved view over several databases, in display order.
  std::vector<SourcedRow> sourcedRows(const std::vector<std::string>& databaseIds, const ViewConfig& config);

  // ---- charts ----

  // The rows a chart reads: the database's rows through the chart's filter.
  // Natively stored databases give none.
  const std::vector<const PreviewPage*>& chartRows(const ChartSpec& spec, const DatabaseDef& db);
  const ChartDataset& chartDataset(const ChartSpec& spec, const DatabaseDef& db);
  ChartConfig suggestedChartConfig(const DatabaseDef& db) const;
  size_t chartRowsComputed() const { return chartRowsComputed_; }
  size_t chartDatasetsComputed() const { return chartDatasetsComputed_; }

 private:
  void pagesChanged();
  std::optional<std::string> resolvedNotebook(const std::optional<std::string>& own) const;
  std::optional<std::string> activeNotebook() const;
  int64_t capabilities(const std::string& notebookId) const;
  void checkChartCaches();

  const Localizer& l10n_;
  std::function<std::string()> today_;
  std::function<bool(std::string_view)> canEdit_;
  FormulaEvaluator evaluator_;

  std::vector<Notebook> notebooks_;
  std::vector<PreviewPage> pages_;
  std::vector<DatabaseDef> databases_;
  std::vector<ViewDef> views_;
  std::vector<MorvaTask> tasks_;
  std::vector<TaskSchema> taskSchemas_;
  std::vector<TaskList> taskLists_;
  std::optional<std::string> activeNotebookId_;
  Revisions revisions_;
  int64_t viewsRevision_ = 0;

  // Rebuilt with the pages.
  std::unordered_map<std::string, size_t> pageIndex_;
  std::unordered_map<std::string, std::vector<const PreviewPage*>> rowsByDatabase_;

  BacklinkCache backlinks_;
  DerivedValueCache derived_;

  std::string chartRowsRev_, chartDatasetRev_;
  std::unordered_map<std::string, std::vector<const PreviewPage*>> chartRows_;
  std::unordered_map<std::string, ChartDataset> chartDatasets_;
  size_t chartRowsComputed_ = 0, chartDatasetsComputed_ = 0;
};

}  // namespace morva::app::model

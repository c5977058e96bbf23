#include "morva/app/model/structure/structure_model.h"

#include <chrono>

#include "morva/app/model/filters/view_rows.h"
#include "morva/app/model/types/day_strings.h"

namespace morva::app::model {
namespace {

constexpr int64_t kReadOnlyCapabilities = 257;  // bits 0 and 8

template <class T>
const T* find_by_id(const std::vector<T>& list, std::string_view id) {
  for (const auto& v : list) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// The JSON text of a record for cache keys; "" when it cannot be encoded.
template <class T>
std::string key_text(const T& v) {
  auto text = json::encode(v);
  return text ? std::move(*text) : std::string();
}

std::string filter_key(const std::optional<FilterGroup>& filter) {
  return filter ? key_text(*filter) : std::string("null");
}

}  // namespace

StructureModel::StructureModel(const Localizer& l10n, std::function<std::string()> today)
    : l10n_(l10n), today_(std::move(today)), evaluator_(l10n) {}

std::string StructureModel::today() const {
  if (today_) return today_();
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return localDayString(static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

void StructureModel::clear() {
  setNotebooks({});
  setPages({});
  setDatabaseDefs({});
  setViewDefs({});
  setTasks({});
  setTaskSchemas({});
  setTaskLists({});
  setActiveNotebookId(std::nullopt);
}

void StructureModel::setNotebooks(std::vector<Notebook> v) {
  notebooks_ = std::move(v);
  // Notebooks carry no counter of their own; the ones that resolve
  // databases and the active notebook do.
  ++revisions_.databaseDefs;
}

void StructureModel::setPages(std::vector<PreviewPage> v) {
  pages_ = std::move(v);
  ++revisions_.pages;
  pagesChanged();
}

void StructureModel::pagesChanged() {
  pageIndex_.clear();
  rowsByDatabase_.clear();
  for (size_t i = 0; i < pages_.size(); ++i) {
    pageIndex_.try_emplace(pages_[i].id, i);
    if (pages_[i].databaseId) rowsByDatabase_[*pages_[i].databaseId].push_back(&pages_[i]);
  }
}

void StructureModel::setDatabaseDefs(std::vector<DatabaseDef> v) {
  databases_ = std::move(v);
  ++revisions_.databaseDefs;
}
void StructureModel::setViewDefs(std::vector<ViewDef> v) {
  views_ = std::move(v);
  ++viewsRevision_;
}
void StructureModel::setTasks(std::vector<MorvaTask> v) {
  tasks_ = std::move(v);
  ++revisions_.tasks;
}
void StructureModel::setTaskSchemas(std::vector<TaskSchema> v) {
  taskSchemas_ = std::move(v);
  ++revisions_.taskSchemas;
}
void StructureModel::setTaskLists(std::vector<TaskList> v) {
  taskLists_ = std::move(v);
  ++revisions_.taskLists;
}
void StructureModel::setActiveNotebookId(std::optional<std::string> id) { activeNotebookId_ = std::move(id); }

std::string StructureModel::structureRevisionKey() const {
  return std::to_string(revisions_.pages) + "|" + std::to_string(revisions_.databaseDefs) + "|" +
         std::to_string(viewsRevision_) + "|" + std::to_string(revisions_.tasks) + "|" +
         std::to_string(revisions_.taskSchemas) + "|" + std::to_string(revisions_.taskLists) + "|" +
         activeNotebookId_.value_or("nb-default") + "|" + today();
}

std::optional<std::string> StructureModel::resolvedNotebook(const std::optional<std::string>& own) const {
  if (own) return own;
  if (!notebooks_.empty()) return notebooks_.front().id;
  return std::nullopt;
}

std::optional<std::string> StructureModel::activeNotebook() const {
  if (activeNotebookId_) {
    if (const Notebook* n = notebook(*activeNotebookId_)) return n->id;
  }
  if (!notebooks_.empty()) return notebooks_.front().id;
  return std::nullopt;
}

std::vector<const DatabaseDef*> StructureModel::databasesInActiveNotebook() const {
  auto active = activeNotebook();
  std::vector<const DatabaseDef*> out;
  for (const auto& d : databases_) {
    if (resolvedNotebook(d.notebookId) == active) out.push_back(&d);
  }
  return out;
}

std::vector<const PreviewPage*> StructureModel::rows(std::string_view databaseId) const {
  auto it = rowsByDatabase_.find(std::string(databaseId));
  return it == rowsByDatabase_.end() ? std::vector<const PreviewPage*>{} : it->second;
}

const TaskSchema* StructureModel::taskSchema(std::string_view notebookId) const {
  for (const auto& s : taskSchemas_) {
    if (s.notebookId == notebookId) return &s;
  }
  return nullptr;
}
const DatabaseDef* StructureModel::databaseDefWithId(std::string_view id) const { return find_by_id(databases_, id); }
const PreviewPage* StructureModel::pageWithId(std::string_view id) const {
  auto it = pageIndex_.find(std::string(id));
  return it == pageIndex_.end() ? nullptr : &pages_[it->second];
}
const MorvaTask* StructureModel::task(std::string_view id) const { return find_by_id(tasks_, id); }
const TaskList* StructureModel::taskList(std::string_view id) const { return find_by_id(taskLists_, id); }
const Notebook* StructureModel::notebook(std::string_view id) const { return find_by_id(notebooks_, id); }

// ---- derived values ----

std::optional<PropValue> StructureModel::derivedValue(const PreviewPage& row, std::string_view propId,
                                                      const DatabaseDef& db) {
  return derived_.value(*this, backlinks_, evaluator_, row, propId, db);
}

DerivedValueResolver StructureModel::resolver() {
  return [this](const PreviewPage& row, const DatabaseDef& db, std::string_view key) {
    return derivedValue(row, key, db);
  };
}

RollupDisplay StructureModel::rollupDisplay(const PropertyDef& prop, const PreviewPage* row, const DatabaseDef& db) {
  return rollupDisplayText(*this, backlinks_, l10n_, prop, row, db, today());
}

std::vector<PropertyDef> StructureModel::relationBacklinkColumns(const DatabaseDef& db) const {
  return relationBacklinks(*this, l10n_, db);
}

// ---- views ----

int64_t StructureModel::capabilities(const std::string& notebookId) const {
  return !canEdit_ || canEdit_(notebookId) ? kAllSourceCapabilities : kReadOnlyCapabilities;
}

std::optional<RecordProjection> StructureModel::recordProjection(const RecordSource& source) const {
  if (const auto* d = std::get_if<RecordSource::Database>(&source.value)) {
    const DatabaseDef* db = databaseDefWithId(d->id);
    if (!db || db->rowStorageMode == RowStorageMode::native) return std::nullopt;
    std::vector<PreviewPage> rowsOf;
    for (const auto* r : rows(db->id)) rowsOf.push_back(*r);
    return RecordProjection::database(*db, rowsOf, l10n_);
  }
  if (const auto* n = std::get_if<RecordSource::Notes>(&source.value)) {
    std::optional<std::string> filter;
    if (!n->notebookId.empty()) {
      if (!notebook(n->notebookId)) return std::nullopt;
      filter = n->notebookId;
    } else {
      filter = resolvedNotebook(activeNotebookId_);
    }
    std::vector<PreviewPage> shown;
    for (const auto& p : pages_) {
      if (p.databaseId) continue;
      if (filter && p.notebookId != filter) continue;
      if (n->parentPageId && p.parentId != n->parentPageId) continue;
      shown.push_back(p);
    }
    return RecordProjection::notes(filter.value_or(""), n->parentPageId, shown);
  }
  if (const auto* l = std::get_if<RecordSource::TaskList>(&source.value)) {
    const TaskList* list = taskList(l->id);
    const Notebook* nb = list ? notebook(list->notebookId) : nullptr;
    const TaskSchema* schema = nb ? taskSchema(nb->id) : nullptr;
    if (!schema) return std::nullopt;
    return RecordProjection::taskList(*list, *schema, tasks_, nb->name, capabilities(nb->id), l10n_);
  }
  const auto& t = std::get<RecordSource::Tasks>(source.value);
  const Notebook* nb = notebook(t.notebookId);
  const TaskSchema* schema = nb ? taskSchema(nb->id) : nullptr;
  if (!schema) return std::nullopt;
  return RecordProjection::tasks(nb->id, t.listIds, *schema, tasks_, nb->name, capabilities(nb->id), l10n_);
}

std::vector<const ViewDef*> StructureModel::views(std::string_view databaseId) const {
  std::vector<const ViewDef*> out;
  for (const auto& v : views_) {
    if (v.databaseId == databaseId) out.push_back(&v);
  }
  return out;
}

std::vector<PreviewDatabase> StructureModel::previewDatabasesInActiveNotebook() const {
  std::string day = today();
  std::vector<PreviewDatabase> out;
  for (const DatabaseDef* db : databasesInActiveNotebook()) {
    out.push_back(makePreviewDatabase(*db, rows(db->id), views(db->id), day, l10n_));
  }
  return out;
}

std::vector<SourcedRow> StructureModel::sourcedRows(const std::vector<std::string>& databaseIds,
                                                    const ViewConfig& config) {
  std::vector<RowSource> sources;
  for (const auto& id : databaseIds) {
    if (const DatabaseDef* db = databaseDefWithId(id)) sources.push_back({db, rows(id)});
  }
  auto found = model::sourcedRows(sources, config, today(), resolver(), localeIdentifier(l10n_.language()));
  return found;
}

// ---- charts ----

void StructureModel::checkChartCaches() {
  std::string key = structureRevisionKey();
  if (key != chartRowsRev_) {
    chartRows_.clear();
    chartRowsRev_ = key;
  }
  if (key != chartDatasetRev_) {
    chartDatasets_.clear();
    chartDatasetRev_ = key;
  }
}

const std::vector<const PreviewPage*>& StructureModel::chartRows(const ChartSpec& spec, const DatabaseDef& db) {
  static const std::vector<const PreviewPage*> kNone;
  if (db.rowStorageMode == RowStorageMode::native) return kNone;
  checkChartCaches();
  std::string key = db.id + "|" + filter_key(spec.filter);
  if (auto it = chartRows_.find(key); it != chartRows_.end()) return it->second;
  ++chartRowsComputed_;
  std::vector<const PreviewPage*> kept;
  std::string day = today();
  auto resolve = resolver();
  std::optional<FilterNode> filter;
  if (spec.filter) filter = FilterNode::group(*spec.filter);
  for (const auto* row : rows(db.id)) {
    if (filter && !matchesFilterNode(*filter, *row, db, day, resolve)) continue;
    kept.push_back(row);
  }
  return chartRows_.emplace(std::move(key), std::move(kept)).first->second;
}

const ChartDataset& StructureModel::chartDataset(const ChartSpec& spec, const DatabaseDef& db) {
  checkChartCaches();
  std::string key = std::string(localeIdentifier(l10n_.language()).substr(0, 2)) + "|" + db.id + "|" +
                    filter_key(spec.filter) + "|" + key_text(spec.chart);
  if (auto it = chartDatasets_.find(key); it != chartDatasets_.end()) return it->second;
  ++chartDatasetsComputed_;
  auto dataset = computeChartDataset(db, chartRows(spec, db), spec.chart, resolver(), l10n_);
  return chartDatasets_.emplace(std::move(key), std::move(dataset)).first->second;
}

ChartConfig StructureModel::suggestedChartConfig(const DatabaseDef& db) const {
  ChartConfig config;
  if (db.rowStorageMode == RowStorageMode::native) return config;
  if (const PropertyDef* status = db.statusProperty()) {
    config.xProp = status->id;
    return config;
  }
  for (const auto& p : db.properties) {
    if (p.type == PropertyType::select) {
      config.xProp = p.id;
      return config;
    }
  }
  auto dates = db.dateProperties();
  if (!dates.empty()) {
    config.kind = ChartKind::line;
    config.xProp = dates.front()->id;
    std::optional<std::string> first, last;
    for (const auto* row : rows(db.id)) {
      auto it = row->values.find(dates.front()->id);
      if (it == row->values.end() || !it->second.asString()) continue;
      auto day = dayPart(*it->second.asString());
      if (!day) continue;
      if (!first || *day < *first) first = day;
      if (!last || *day > *last) last = day;
    }
    config.dateBucket = first && daysBetween(*first, *last) <= 60 ? ChartDateBucket::week : ChartDateBucket::month;
    return config;
  }
  for (const auto& p : db.properties) {
    if (p.type == PropertyType::checkbox) {
      config.xProp = p.id;
      return config;
    }
  }
  config.kind = ChartKind::number;
  return config;
}

}  // namespace morva::app::model

#include "morva/app/model/filters/record_projection.h"

#include <algorithm>
#include <limits>

#include "morva/app/model/filters/field_values.h"
#include "morva/app/model/filters/filter_eval.h"
#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

std::optional<PropValue> text(const std::string& s) { return PropValue::string(s); }

std::optional<PropValue> priority_text(const std::optional<TaskPriority>& p) {
  if (!p) return std::nullopt;
  return PropValue::string(std::string(json::name_of(*p)));
}

std::optional<PropValue> optional_text(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return PropValue::string(*s);
}

std::optional<PropValue> page_value(const PreviewPage& p, const DatabaseDef* d, std::string_view id) {
  if (id == "title") return text(p.title);
  if (id == "createdAt") return PropValue::number(p.createdAt);
  if (id == "updatedAt") return PropValue::number(p.updatedAt);
  if (id == "flagged") return PropValue::boolean(p.flagged);
  if (id == "priority") return priority_text(p.priority);
  if (id == "date") {
    if (!d) return optional_text(p.date);
    return optional_text(recordCalendarDates(*d, p));
  }
  if (id == "done") {
    const SelectOption* o = d ? d->statusOption(p) : nullptr;
    return PropValue::boolean(o && o->kind == StatusKind::done);
  }
  if (d) {
    for (const auto& c : d->properties) {
      if (c.id != id) continue;
      if (c.type == PropertyType::updatedAt) return PropValue::number(p.updatedAt);
      if (c.type == PropertyType::createdAt) return PropValue::number(p.createdAt);
      break;
    }
  }
  auto it = p.values.find(std::string(id));
  if (it == p.values.end()) return std::nullopt;
  return it->second;
}

std::optional<PropValue> external_value(const ExternalTaskSnapshot& s, std::string_view id) {
  if (id == "title" || id == "__title") return text(s.title);
  if (id == "done") return PropValue::boolean(s.isCompleted);
  if (id == "priority") return priority_text(s.priority);
  if (id == "date") return optional_text(s.startAt);
  if (id == "task.end") return optional_text(s.endAt);
  if (id == "createdAt") return s.createdAt ? std::optional(PropValue::number(*s.createdAt)) : std::nullopt;
  if (id == "updatedAt") return s.updatedAt ? std::optional(PropValue::number(*s.updatedAt)) : std::nullopt;
  return std::nullopt;
}

bool own_task_done(const RecordProjection& proj, const TaskRecord& record, const MorvaTask& t) {
  const TaskSchema* schema = proj.taskSchema(record);
  const SelectOption* o = schema ? schema->statusOption(t.statusId) : nullptr;
  return o && o->kind == StatusKind::done;
}

std::optional<PropValue> own_task_value(const RecordProjection& proj, const TaskRecord& record, const MorvaTask& t,
                                        std::string_view id) {
  if (id == "title" || id == "__title") return text(t.title);
  if (id == "task.status") return t.statusId.empty() ? std::nullopt : text(t.statusId);
  if (id == "done") return PropValue::boolean(own_task_done(proj, record, t));
  if (id == "priority") return priority_text(t.priority);
  if (id == "date") return optional_text(t.startAt);
  if (id == "task.end") return optional_text(t.endAt);
  if (id == "task.assignees") {
    if (t.assignees.empty()) return std::nullopt;
    PropValue::List out;
    for (const auto& a : t.assignees) out.push_back(a.pub ? *a.pub : a.labelSnapshot);
    return PropValue::list(std::move(out));
  }
  if (id == "flagged") return PropValue::boolean(t.flagged);
  if (id == "createdAt") return PropValue::number(t.createdAt);
  if (id == "updatedAt") return PropValue::number(t.updatedAt);
  auto it = t.values.find(std::string(id));
  if (it == t.values.end()) return std::nullopt;
  return it->second;
}

bool record_done(const RecordProjection& proj, const ViewRecord& r) {
  if (const auto* task = r.asTask()) {
    if (const auto* ext = task->asExternal()) return ext->isCompleted;
    return own_task_done(proj, *task, task->asMorva()->task);
  }
  auto done = proj.value(r, "done");
  return done && done->asBool() && *done->asBool();
}

const std::string& order_text(const ViewRecord& r) {
  if (const auto* p = r.asPage()) return p->page.sortKey;
  const TaskRecord& t = *r.asTask();
  if (const auto* m = t.asMorva()) return m->task.sortKey;
  return t.asExternal()->sourceOrderKey;
}

const std::string& title_of(const ViewRecord& r) {
  if (const auto* p = r.asPage()) return p->page.title;
  const TaskRecord& t = *r.asTask();
  if (const auto* m = t.asMorva()) return m->task.title;
  return t.asExternal()->title;
}

int plain_compare(std::string_view a, std::string_view b) {
  int c = standardCompare(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The decimal description a number group key gets: always with a fraction
// ("3.0", "2.5"), so that 1 and 1.0 meet in one group.
std::string number_key(double n) {
  std::string s = formatNumberForDisplay(n);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::vector<std::string> group_keys(const std::optional<PropValue>& v) {
  if (!v) return {""};
  if (const auto* s = v->asString()) return {*s};
  if (const auto* n = v->asNumber()) return {number_key(*n)};
  if (const auto* b = v->asBool()) return {*b ? "true" : "false"};
  const auto& l = *v->asList();
  if (l.empty()) return {""};
  return l;
}

std::vector<PropertyDef> task_columns(const TaskSchema& schema, const Localizer& l10n) {
  auto out = builtInTaskPropertyDefs(schema.statusOptions, l10n);
  out.insert(out.end(), schema.properties.begin(), schema.properties.end());
  return out;
}

WorkspaceSourceDescriptor notebook_descriptor(const std::string& notebookId, const std::optional<std::string>& name,
                                              std::optional<int64_t> capabilities) {
  WorkspaceSourceDescriptor d;
  d.id = WorkspaceSourceID::notebook(notebookId);
  d.module = WorkspaceModule::tasks;
  d.title = name ? *name : notebookId;
  d.availability.kind = WorkspaceSourceAvailability::Kind::available;
  d.capabilities = capabilities.value_or(kAllSourceCapabilities);
  return d;
}

ViewRecord own_task_record(const MorvaTask& t) {
  return ViewRecord{TaskRecord{TaskRecord::Morva{WorkspaceSourceID::notebook(t.notebookId), t}}};
}

RecordProjection notebook_tasks(RecordSource source, const std::string& notebookId, const TaskSchema& schema,
                                const std::optional<std::string>& sourceName, std::optional<int64_t> capabilities,
                                const Localizer& l10n) {
  RecordProjection p;
  p.source = std::move(source);
  p.properties = task_columns(schema, l10n);
  auto sid = WorkspaceSourceID::notebook(notebookId);
  p.taskSchemasBySource.emplace(sid, schema);
  p.taskSourceDescriptors.emplace(sid, notebook_descriptor(notebookId, sourceName, capabilities));
  p.taskNotebookIds.insert(notebookId);
  p.taskSourceIDs.insert(sid);
  return p;
}

}  // namespace

std::string ViewRecord::identityText() const {
  if (const auto* p = asPage()) return "page:" + p->page.id;
  return "task:" + asTask()->recordID().storage_key();
}

const PropertyDef* RecordProjection::property(std::string_view id) const {
  if (id == "__title") id = "title";
  for (const auto& p : properties) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

bool RecordProjection::acceptsProperty(std::string_view id) const {
  return !isTaskProjection() || property(id) != nullptr;
}

const TaskSchema* RecordProjection::taskSchema(const TaskRecord& record) const {
  auto it = taskSchemasBySource.find(record.sourceID());
  return it == taskSchemasBySource.end() ? nullptr : &it->second;
}

const WorkspaceSourceDescriptor* RecordProjection::taskSourceDescriptor(const WorkspaceSourceID& id) const {
  auto it = taskSourceDescriptors.find(id);
  return it == taskSourceDescriptors.end() ? nullptr : &it->second;
}

std::optional<PropValue> RecordProjection::value(const ViewRecord& record, std::string_view propertyId) const {
  if (const auto* p = record.asPage()) return page_value(p->page, p->db.get(), propertyId);
  const TaskRecord& t = *record.asTask();
  if (!property(propertyId)) return std::nullopt;
  if (const auto* ext = t.asExternal()) return external_value(*ext, propertyId);
  return own_task_value(*this, t, t.asMorva()->task, propertyId);
}

bool RecordProjection::matches(const ViewRecord& record, const FilterNode& node, std::string_view today) const {
  FilterSubject subject;
  subject.condition = [&](const FilterCondition& c, std::string_view day) {
    const PropertyDef* prop = property(c.propId);
    if (!prop && isTaskProjection()) return true;
    std::optional<PropertyType> type;
    if (prop) {
      type = prop->type;
    } else if (c.propId == "date") {
      type = PropertyType::date;
    }
    return conditionHolds(c.op, value(record, c.propId), c.value, type, day);
  };
  if (const auto* g = node.asGroup()) return filterHolds(*g, subject, today);
  return filterHolds(FilterGroup{"", FilterLogic::and_, {node}}, subject, today);
}

void RecordProjection::collectOptionRanks(std::string_view propId, OptionRanks& into) const {
  if (into.count(std::string(propId))) return;
  const PropertyDef* p = property(propId);
  if (!p) return;
  if (auto ranks = optionRanks(*p)) into.emplace(std::string(propId), std::move(*ranks));
}

std::vector<const ViewRecord*> RecordProjection::viewRecords(const ViewConfig& config, std::string_view today,
                                                             std::string_view localeId) const {
  struct Keyed {
    const ViewRecord* record;
    std::vector<std::optional<PropValue>> keys;
  };
  std::vector<Keyed> kept;
  std::optional<FilterNode> filter;
  if (config.filter) filter = FilterNode::group(*config.filter);
  for (const auto& r : records) {
    if (config.parentNoteId) {
      const auto* p = r.asPage();
      if (!p || p->page.parentId != config.parentNoteId) continue;
    }
    if (filter && !matches(r, *filter, today)) continue;
    if (config.hideDone.value_or(false) && record_done(*this, r)) continue;
    kept.push_back({&r, {}});
  }

  std::vector<const SortSpec*> sorts;
  for (const auto& s : config.sorts) {
    if (isTaskProjection() && !property(s.propId)) continue;
    sorts.push_back(&s);
  }
  OptionRanks ranks;
  for (const auto* s : sorts) collectOptionRanks(s->propId, ranks);
  std::vector<const std::map<std::string, int64_t>*> rank_of;
  for (const auto* s : sorts) {
    auto it = ranks.find(s->propId);
    rank_of.push_back(it == ranks.end() ? nullptr : &it->second);
  }
  for (auto& k : kept) {
    for (const auto* s : sorts) {
      auto v = value(*k.record, s->propId);
      if (s->propId == "priority") {
        const std::string* t = v ? v->asString() : nullptr;
        double n = !t ? 0 : *t == "low" ? 1 : *t == "medium" ? 2 : *t == "high" ? 3 : 0;
        v = n > 0 ? std::optional(PropValue::number(n)) : std::nullopt;
      }
      k.keys.push_back(std::move(v));
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [&](const Keyed& a, const Keyed& b) {
    for (size_t i = 0; i < sorts.size(); ++i) {
      int c = compareSortValues(a.keys[i], b.keys[i], sorts[i]->dir, rank_of[i]);
      if (c != 0) return c < 0;
    }
    if (sorts.empty()) {
      int c = plain_compare(order_text(*a.record), order_text(*b.record));
      if (c != 0) return c < 0;
    }
    int t = compareTitles(title_of(*a.record), title_of(*b.record), localeId);
    if (t != 0) return t < 0;
    return plain_compare(a.record->identityText(), b.record->identityText()) < 0;
  });
  std::vector<const ViewRecord*> out;
  out.reserve(kept.size());
  for (const auto& k : kept) out.push_back(k.record);
  return out;
}

bool groupKeyPrecedes(const std::string& a, const std::string& b, const std::map<std::string, int64_t>& ranks) {
  auto rank = [&](const std::string& k) {
    auto it = ranks.find(k);
    return it == ranks.end() ? std::numeric_limits<int64_t>::max() : it->second;
  };
  int64_t ra = rank(a);
  int64_t rb = rank(b);
  if (ra != rb) return ra < rb;
  return plain_compare(a, b) < 0;
}

std::vector<RecordGroup> RecordProjection::groups(const ViewConfig& config, std::string_view today,
                                                  std::string_view localeId) const {
  auto list = viewRecords(config, today, localeId);
  if (!config.groupBy || !acceptsProperty(*config.groupBy)) return {RecordGroup{"", std::move(list)}};
  std::vector<RecordGroup> out;
  std::map<std::string, size_t> index;
  for (const auto* r : list) {
    for (const auto& key : group_keys(value(*r, *config.groupBy))) {
      auto [it, added] = index.try_emplace(key, out.size());
      if (added) out.push_back(RecordGroup{key, {}});
      out[it->second].records.push_back(r);
    }
  }
  const PropertyDef* p = property(*config.groupBy);
  if (p && (p->type == PropertyType::select || p->type == PropertyType::status)) {
    auto ranks = optionRanks(*p).value_or(std::map<std::string, int64_t>{});
    std::stable_sort(out.begin(), out.end(),
                     [&](const RecordGroup& a, const RecordGroup& b) { return groupKeyPrecedes(a.key, b.key, ranks); });
  }
  return out;
}

// ---- builders ----

RecordProjection RecordProjection::database(const DatabaseDef& db, const std::vector<PreviewPage>& rows,
                                            const Localizer& l10n) {
  RecordProjection p;
  p.source = RecordSource{RecordSource::Database{db.id}};
  p.properties = db.effectiveProperties(l10n);
  auto shared = std::make_shared<const DatabaseDef>(db);
  p.records.reserve(rows.size());
  for (const auto& r : rows) p.records.push_back(ViewRecord{ViewRecord::Page{r, shared}});
  return p;
}

RecordProjection RecordProjection::notes(std::string notebookId, std::optional<std::string> parentPage,
                                         const std::vector<PreviewPage>& pages) {
  RecordProjection p;
  p.source = RecordSource{RecordSource::Notes{std::move(notebookId), std::move(parentPage)}};
  p.records.reserve(pages.size());
  for (const auto& r : pages) p.records.push_back(ViewRecord{ViewRecord::Page{r, nullptr}});
  return p;
}

RecordProjection RecordProjection::taskList(const TaskList& list, const TaskSchema& schema,
                                            const std::vector<MorvaTask>& tasks,
                                            const std::optional<std::string>& sourceName,
                                            std::optional<int64_t> capabilities, const Localizer& l10n) {
  RecordProjection p = notebook_tasks(RecordSource{RecordSource::TaskList{list.id}}, list.notebookId, schema,
                                      sourceName, capabilities, l10n);
  for (const auto& t : tasks) {
    if (t.listId == list.id) p.records.push_back(own_task_record(t));
  }
  return p;
}

RecordProjection RecordProjection::tasks(const std::string& notebookId,
                                         const std::optional<std::vector<std::string>>& listIds,
                                         const TaskSchema& schema, const std::vector<MorvaTask>& tasks,
                                         const std::optional<std::string>& sourceName,
                                         std::optional<int64_t> capabilities, const Localizer& l10n) {
  RecordProjection p = notebook_tasks(RecordSource{RecordSource::Tasks{notebookId, listIds}}, notebookId, schema,
                                      sourceName, capabilities, l10n);
  std::set<std::string_view> lists;
  if (listIds) lists.insert(listIds->begin(), listIds->end());
  for (const auto& t : tasks) {
    if (t.notebookId != notebookId) continue;
    if (listIds && !lists.count(t.listId)) continue;
    p.records.push_back(own_task_record(t));
  }
  return p;
}

std::optional<RecordProjection> RecordProjection::workspaceTasks(
    const std::string& primaryNotebookId, const std::vector<std::string>& notebookIds,
    const std::map<std::string, TaskSchema>& schemas, const std::vector<MorvaTask>& tasks,
    const std::map<std::string, std::string>& names, const std::map<std::string, int64_t>& capabilities,
    const Localizer& l10n) {
  if (!schemas.count(primaryNotebookId)) return std::nullopt;
  std::set<std::string> included(notebookIds.begin(), notebookIds.end());
  RecordProjection p;
  p.source = RecordSource{RecordSource::Tasks{primaryNotebookId, std::nullopt}};
  if (included.size() == 1 && schemas.count(*included.begin())) {
    p.properties = task_columns(schemas.at(*included.begin()), l10n);
  } else {
    p.properties = taskPropertyDefsWithoutStatus(l10n);
  }
  for (const auto& t : tasks) {
    if (included.count(t.notebookId)) p.records.push_back(own_task_record(t));
  }
  for (const auto& [notebook, schema] : schemas) {
    if (included.count(notebook)) p.taskSchemasBySource.emplace(WorkspaceSourceID::notebook(notebook), schema);
  }
  for (auto& [id, d] : notebookSourceDescriptors(included, names, capabilities)) {
    p.taskSourceDescriptors.emplace(id, std::move(d));
    p.taskSourceIDs.insert(id);
  }
  p.taskNotebookIds = std::move(included);
  return p;
}

RecordProjection RecordProjection::workspaceRecords(
    const std::string& primaryNotebookId, const std::vector<TaskRecord>& records,
    const std::map<WorkspaceSourceID, TaskSchema>& schemas,
    const std::map<WorkspaceSourceID, WorkspaceSourceDescriptor>& descriptors, const Localizer& l10n) {
  RecordProjection p;
  p.source = RecordSource{RecordSource::Tasks{primaryNotebookId, std::nullopt}};
  p.properties = taskPropertyDefsWithoutStatus(l10n);
  p.taskSchemasBySource = schemas;
  p.taskSourceDescriptors = descriptors;
  for (const auto& r : records) {
    p.records.push_back(ViewRecord{r});
    if (const auto* m = r.asMorva()) p.taskNotebookIds.insert(m->task.notebookId);
    p.taskSourceIDs.insert(r.sourceID());
  }
  for (const auto& [id, d] : descriptors) p.taskSourceIDs.insert(id);
  return p;
}

RecordProjection RecordProjection::externalTaskList(const TaskList& list, const WorkspaceSourceID& sourceID,
                                                    const std::vector<TaskRecord>& records,
                                                    const WorkspaceSourceDescriptor& descriptor,
                                                    const Localizer& l10n) {
  RecordProjection p;
  p.source = RecordSource{RecordSource::TaskList{list.id}};
  p.properties = taskPropertyDefsWithoutStatus(l10n);
  for (const auto& r : records) p.records.push_back(ViewRecord{r});
  p.taskSourceDescriptors.emplace(sourceID, descriptor);
  p.taskNotebookIds.insert(list.notebookId);
  p.taskSourceIDs.insert(sourceID);
  return p;
}

RecordProjection RecordProjection::appendingTasks(
    const std::vector<TaskRecord>& tasks, const std::map<WorkspaceSourceID, WorkspaceSourceDescriptor>& descriptors,
    const Localizer& l10n) const {
  RecordProjection p = *this;
  if (tasks.empty() && descriptors.empty()) return p;
  for (const auto& t : tasks) p.records.push_back(ViewRecord{t});
  for (const auto& [id, d] : descriptors) {
    p.taskSourceDescriptors.insert_or_assign(id, d);
    p.taskSourceIDs.insert(id);
  }
  p.properties = taskPropertyDefsWithoutStatus(l10n);
  return p;
}

std::vector<std::pair<WorkspaceSourceID, WorkspaceSourceDescriptor>> notebookSourceDescriptors(
    const std::set<std::string>& notebookIds, const std::map<std::string, std::string>& names,
    const std::map<std::string, int64_t>& capabilities) {
  std::vector<std::pair<WorkspaceSourceID, WorkspaceSourceDescriptor>> out;
  for (const auto& id : notebookIds) {
    auto n = names.find(id);
    auto c = capabilities.find(id);
    out.emplace_back(WorkspaceSourceID::notebook(id),
                     notebook_descriptor(id, n == names.end() ? std::nullopt : std::optional(n->second),
                                         c == capabilities.end() ? std::nullopt : std::optional(c->second)));
  }
  return out;
}

}  // namespace morva::app::model

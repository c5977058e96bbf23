#include "morva/app/model/workspace_preferences.h"

#include <QJsonArray>

#include <set>

#include "support/encoding.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

namespace {

constexpr int64_t kPreferencesVersion = 1;
constexpr int64_t kSelectionVersion = 2;

Result<std::map<std::string, std::string>> read_string_map(const Document& d) {
  return json::read_map(d, json::read_string);
}

// A link record as stored, which must name the mirror entry it belongs to.
auto link_reader(const char* owner_key) {
  return [owner_key](const Document& d) -> Result<Document> {
    SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
    SUPPORT_TRY_ASSIGN(std::string owner, o.str(owner_key));
    (void)owner;
    return d;
  };
}

Result<WorkspacePresetPresentation> readPresentation(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  WorkspacePresetPresentation v;
  SUPPORT_TRY_ASSIGN(v.sorts, o.req("sorts", [](const Document& a) { return json::read_array(a, readSortSpec); }));
  SUPPORT_TRY_ASSIGN(v.visibleUniversalPropertyIDs, o.opt("visibleUniversalPropertyIDs", json::read_strings));
  SUPPORT_TRY_ASSIGN(v.calendarMode, o.opt("calendarMode", json::read_enum<ViewCalendarMode>));
  return v;
}

void write_presentation(Out& out, const WorkspacePresetPresentation& v) {
  out.begin_object();
  out.key("sorts");
  out.begin_array();
  for (const SortSpec& s : v.sorts) write(out, s);
  out.end_array();
  if (v.visibleUniversalPropertyIDs) {
    out.key("visibleUniversalPropertyIDs");
    out.strings(*v.visibleUniversalPropertyIDs);
  }
  out.opt_enum("calendarMode", v.calendarMode);
  out.end_object();
}

void write_string_map(Out& out, std::string_view key, const std::optional<std::map<std::string, std::string>>& m) {
  if (!m) return;
  out.key(key);
  out.begin_object();
  for (const auto& [k, v] : *m) {
    out.key(k);
    out.string(v);
  }
  out.end_object();
}

void write_link_map(Out& out, std::string_view key, const std::optional<std::map<std::string, Document>>& m) {
  if (!m) return;
  out.key(key);
  out.begin_object();
  for (const auto& [k, v] : *m) {
    out.key(k);
    out.document(v);
  }
  out.end_object();
}

// Keeps the links whose owner is a key of the mirror map; none without the
// map, and none when nothing is left.
void prune_links(std::optional<std::map<std::string, Document>>& links,
                 const std::optional<std::map<std::string, std::string>>& mirrors, const char* owner_key) {
  if (!links) return;
  if (!mirrors) {
    links.reset();
    return;
  }
  std::erase_if(*links, [&](const auto& entry) {
    auto it = entry.second.find(owner_key);
    return it == entry.second.end() || !it->is_string() || !mirrors->count(it->template get<std::string>());
  });
  if (links->empty()) links.reset();
}

QString qkey(const std::string& s) { return QString::fromStdString(s); }

// The user-defaults value of a record: its JSON text.
std::optional<std::string> stored_text(const UserDefaults& d, const QString& key) {
  auto s = d.string(key);
  if (!s) return std::nullopt;
  return s->toStdString();
}

}  // namespace

std::string_view smart_view_title_key(TaskWorkspaceSmartView v) {
  switch (v) {
    case TaskWorkspaceSmartView::inbox: return "model.smartList.inbox";
    case TaskWorkspaceSmartView::today: return "common.today";
    case TaskWorkspaceSmartView::planned: return "model.smartList.planned";
    case TaskWorkspaceSmartView::flagged: return "model.smartList.flagged";
    case TaskWorkspaceSmartView::priority: return "model.prop.priority";
    case TaskWorkspaceSmartView::completed: return "model.status.done";
    case TaskWorkspaceSmartView::assignedToMe: return "workspace.tasks.assignedToMe";
  }
  return "model.smartList.inbox";
}

WorkspacePresetPresentation WorkspacePresetPresentation::normalized() const {
  // The built-in task properties a preset may sort by or show; the status
  // has its own column.
  static const std::set<std::string> allowed = {"title", "done", "priority", "date", "task.end", "task.assignees",
                                                "flagged", "createdAt", "updatedAt"};
  WorkspacePresetPresentation out;
  for (const SortSpec& s : sorts) {
    if (allowed.count(s.propId)) out.sorts.push_back(s);
  }
  if (visibleUniversalPropertyIDs) {
    out.visibleUniversalPropertyIDs.emplace();
    std::set<std::string> seen;
    for (const std::string& id : *visibleUniversalPropertyIDs) {
      if (allowed.count(id) && seen.insert(id).second) out.visibleUniversalPropertyIDs->push_back(id);
    }
  }
  out.calendarMode = calendarMode;
  return out;
}

void WorkspaceLocalPreferences::normalize() {
  std::map<std::string, WorkspacePresetPresentation> kept;
  for (auto& [kind, presentation] : presetPresentations) {
    if (json::enum_from<WorkspacePresetKind>(kind)) kept.emplace(kind, presentation.normalized());
  }
  presetPresentations = std::move(kept);
  if (calendarFocusedSourceID && calendarFocusedSourceID->kind == WorkspaceSourceID::Kind::eventKitReminderList) {
    calendarFocusedSourceID.reset();
  }
  for (auto* m : {&reminderSyncTargetListIDs, &taskReminderMirrorSourceIDs, &noteEventMirrorCalendarIDs}) {
    if (*m && (*m)->empty()) m->reset();
  }
  prune_links(taskReminderSyncLinks, taskReminderMirrorSourceIDs, "taskListID");
  prune_links(noteEventSyncLinks, noteEventMirrorCalendarIDs, "notebookID");
}

Result<WorkspaceLocalPreferences> readWorkspaceLocalPreferences(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  WorkspaceLocalPreferences v;
  SUPPORT_TRY_ASSIGN(v.version, o.req("version", json::read_i64));
  SUPPORT_TRY_ASSIGN(v.taskRoute, o.req("taskRoute", readTaskWorkspaceRoute));
  SUPPORT_TRY_ASSIGN(v.calendarMode, o.req("calendarMode", json::read_enum<ViewCalendarMode>));
  SUPPORT_TRY_ASSIGN(v.calendarFocusedSourceID, o.opt("calendarFocusedSourceID", readWorkspaceSourceID));
  SUPPORT_TRY_ASSIGN(v.reminderSyncTargetListIDs, o.opt("reminderSyncTargetListIDs", read_string_map));
  SUPPORT_TRY_ASSIGN(v.taskReminderMirrorSourceIDs, o.opt("taskReminderMirrorSourceIDs", read_string_map));
  SUPPORT_TRY_ASSIGN(v.taskReminderSyncLinks, o.opt("taskReminderSyncLinks", [](const Document& m) {
    return json::read_map(m, link_reader("taskListID"));
  }));
  SUPPORT_TRY_ASSIGN(v.noteEventMirrorCalendarIDs, o.opt("noteEventMirrorCalendarIDs", read_string_map));
  SUPPORT_TRY_ASSIGN(v.noteEventSyncLinks, o.opt("noteEventSyncLinks", [](const Document& m) {
    return json::read_map(m, link_reader("notebookID"));
  }));
  SUPPORT_TRY_ASSIGN(v.presetPresentations,
                     o.req("presetPresentations", [](const Document& m) { return json::read_map(m, readPresentation); }));
  SUPPORT_TRY_ASSIGN(v.legacyMigrationState,
                     o.req("legacyMigrationState", json::read_enum<WorkspaceLegacyMigrationState>));
  return v;
}

void write(Out& out, const WorkspaceLocalPreferences& v) {
  out.begin_object();
  out.key("version");
  out.integer(v.version);
  out.key("taskRoute");
  write(out, v.taskRoute);
  out.key("calendarMode");
  out.enumeration(v.calendarMode);
  if (v.calendarFocusedSourceID) {
    out.key("calendarFocusedSourceID");
    write(out, *v.calendarFocusedSourceID);
  }
  write_string_map(out, "reminderSyncTargetListIDs", v.reminderSyncTargetListIDs);
  write_string_map(out, "taskReminderMirrorSourceIDs", v.taskReminderMirrorSourceIDs);
  write_link_map(out, "taskReminderSyncLinks", v.taskReminderSyncLinks);
  write_string_map(out, "noteEventMirrorCalendarIDs", v.noteEventMirrorCalendarIDs);
  write_link_map(out, "noteEventSyncLinks", v.noteEventSyncLinks);
  out.key("presetPresentations");
  out.begin_object();
  for (const auto& [kind, p] : v.presetPresentations) {
    out.key(kind);
    write_presentation(out, p);
  }
  out.end_object();
  out.key("legacyMigrationState");
  out.enumeration(v.legacyMigrationState);
  out.end_object();
}

std::string url_safe_key_part(std::string_view text) {
  return support::base64_encode(support::as_bytes(text), support::Base64Alphabet::kUrlNoPad);
}

// ---- source selections ----

namespace {

QString selection_key(const std::string& vault_path, const std::string& host, WorkspaceModule module) {
  return qkey("morva.workspace-sources.v2." + url_safe_key_part(vault_path) + "." + host + "." +
              std::string(json::name_of(module)));
}

QString legacy_selection_key(const std::string& vault_path, const std::string& host, WorkspaceModule module) {
  return qkey("morva.workspace-sources.v1." + vault_path + "." + host + "." + std::string(json::name_of(module)));
}

// The store keeps no host entry, nothing the module cannot show and no
// repeats; roles play no part here (no revoked notebook is dropped).
std::vector<WorkspaceSourceID> normalized_sources(const std::vector<WorkspaceSourceID>& list, const std::string& host,
                                                  WorkspaceModule module) {
  return sanitizedSourceSelection({host, module, list}, TaskWorkspaceState{}).additionalSourceIDs;
}

// The sources of a current record; one entry that does not read is
// skipped, not the whole list.
std::optional<std::vector<WorkspaceSourceID>> read_current_sources(const std::string& text) {
  auto doc = json::parse(text);
  if (!doc) return std::nullopt;
  auto o = Obj::of(*doc);
  if (!o) return std::nullopt;
  auto version = o->req("version", json::read_i64);
  if (!version || *version != kSelectionVersion) return std::nullopt;
  const Document* sources = o->get("sources");
  if (!sources || !sources->is_array()) return std::nullopt;
  std::vector<WorkspaceSourceID> out;
  for (const Document& raw : *sources) {
    auto entry = Obj::of(raw);
    if (!entry) return std::nullopt;
    auto kind = entry->str("kind");
    auto id = entry->str("id");
    if (!kind || !id) return std::nullopt;
    auto k = json::enum_from<WorkspaceSourceID::Kind>(*kind);
    if (!k || id->empty()) continue;
    out.push_back(WorkspaceSourceID{*k, *id});
  }
  return out;
}

}  // namespace

WorkspaceSourceSelection WorkspaceSourceSelectionStore::load(const std::string& vault_path,
                                                             const std::string& host_notebook_id,
                                                             WorkspaceModule module) {
  WorkspaceSourceSelection selection{host_notebook_id, module, {}};
  if (auto text = stored_text(defaults_, selection_key(vault_path, host_notebook_id, module))) {
    if (auto sources = read_current_sources(*text)) {
      selection.additionalSourceIDs = normalized_sources(*sources, host_notebook_id, module);
      return selection;
    }
  }
  std::vector<WorkspaceSourceID> legacy;
  if (auto v = defaults_.value(legacy_selection_key(vault_path, host_notebook_id, module)); v && v->isArray()) {
    for (const QJsonValue& e : v->toArray()) {
      if (e.isString()) legacy.push_back(WorkspaceSourceID::notebook(e.toString().toStdString()));
    }
  }
  selection.additionalSourceIDs = normalized_sources(legacy, host_notebook_id, module);
  // The old list moves to the current key once; the old value stays.
  if (!legacy.empty()) save(selection, vault_path);
  return selection;
}

void WorkspaceSourceSelectionStore::save(const WorkspaceSourceSelection& selection, const std::string& vault_path) {
  Out out;
  out.begin_object();
  out.key("version");
  out.integer(kSelectionVersion);
  out.key("sources");
  out.begin_array();
  for (const WorkspaceSourceID& id : selection.additionalSourceIDs) write(out, id);
  out.end_array();
  out.end_object();
  auto text = out.finish();
  if (!text) return;
  defaults_.set(selection_key(vault_path, selection.hostNotebookID, selection.module), QString::fromStdString(*text));
}

// ---- preferences ----

namespace {

QString preferences_key(const std::string& vault_path, const std::string& notebook_id) {
  return qkey("morva.workspace-preferences.v1." + url_safe_key_part(vault_path) + "." +
              url_safe_key_part(notebook_id));
}

}  // namespace

WorkspaceLocalPreferences WorkspacePreferencesStore::load(const std::string& vault_path,
                                                          const std::string& notebook_id) const {
  auto text = stored_text(defaults_, preferences_key(vault_path, notebook_id));
  if (!text) return WorkspaceLocalPreferences::defaults();
  auto read = json::decode(*text, readWorkspaceLocalPreferences);
  if (!read || read->version != kPreferencesVersion) return WorkspaceLocalPreferences::defaults();
  read->normalize();
  return std::move(*read);
}

bool WorkspacePreferencesStore::save(const WorkspaceLocalPreferences& prefs, const std::string& vault_path,
                                     const std::string& notebook_id) {
  WorkspaceLocalPreferences copy = prefs;
  copy.normalize();
  auto text = json::encode(copy);
  if (!text) return false;
  defaults_.set(preferences_key(vault_path, notebook_id), QString::fromStdString(*text));
  return true;
}

}  // namespace morva::app::model

// What follows a change of the selection, the active notebook or the
// appearance; the debounced structure push; the tag index's sources.
#include <algorithm>
#include <functional>

#include "morva/app/model/app_model.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/model/wire_records.h"

namespace morva::app::model {

namespace {

std::optional<QString> qtext(const std::optional<std::string>& s) {
  return s ? std::optional(QString::fromStdString(*s)) : std::nullopt;
}

}  // namespace

// ---- selection ----

void AppModel::set_selection(std::optional<AppSelection> s) {
  selection.set(std::move(s));
  selection_did_change();
}

void AppModel::selection_did_change() {
  const auto& current = selection.get();
  if (current && current->kind == SelectionKind::page) {
    if (const PreviewPage* page = page_with_id(current->id)) {
      std::optional<QString> notebook;
      if (page->databaseId) {
        if (const DatabaseDef* db = structure_model_->databaseDefWithId(*page->databaseId)) {
          notebook = qtext(db->notebookId);
        }
      } else {
        notebook = qtext(page->notebookId);
      }
      if (!is_active_notebook(notebook)) {
        if (!notebook && !notebooks().empty()) notebook = QString::fromStdString(notebooks().front().id);
        set_active_notebook_id(notebook);
      }
    }
  }
  if (panel_keeps_source_once) {
    panel_keeps_source_once = false;
  } else {
    sidebar_smart_folder_key.set(std::nullopt);
    sidebar_calendar_day_key.set(std::nullopt);
  }
  persist_session_selection();
}

// ---- notebooks ----

const Notebook* AppModel::active_notebook() const {
  const auto& list = notebooks();
  if (const auto& id = active_notebook_id_.get()) {
    for (const Notebook& n : list) {
      if (n.id == id->toStdString()) return &n;
    }
  }
  return list.empty() ? nullptr : &list.front();
}

bool AppModel::is_active_notebook(const std::optional<QString>& id) const {
  std::optional<std::string> tested = id ? std::optional(id->toStdString()) : std::nullopt;
  if (!tested && !notebooks().empty()) tested = notebooks().front().id;
  const Notebook* active = active_notebook();
  if (!active) return !tested;
  return tested == active->id;
}

void AppModel::set_active_notebook_id(std::optional<QString> id) {
  std::optional<QString> previous = active_notebook_id_.get();
  active_notebook_id_.set(std::move(id));
  active_notebook_did_change(previous);
}

void AppModel::active_notebook_did_change(const std::optional<QString>& previous) {
  const auto& now = active_notebook_id_.get();
  if (previous == now) return;
  structure_model_->setActiveNotebookId(now ? std::optional(now->toStdString()) : std::nullopt);
  schedule_structure_push();
  load_workspace_local_preferences();
  const bool open = vault_state.get().kind == VaultGateKind::unlocked && !applying_snapshot_;
  if (!open) return;
  load_appearance_settings();
  schedule_index_rebuild();
  if (sync_active_ && now && core_) runtime::spawn(switch_rooms(core_, *now, previous));
  refresh_active_notebook_role(now);
}

// The live rooms follow the active notebook. Failures are neither reported
// nor retried: the next switch or sync start opens what is missing.
Task<void> AppModel::switch_rooms(std::shared_ptr<CoreClient> core, QString notebook_id,
                                  std::optional<QString> previous) {
  co_await core->open_notebook_room(notebook_id.toStdString());
  if (previous && *previous != notebook_id) co_await core->close_note_catalog_room(previous->toStdString());
  // The note-catalog room opens only for a notebook whose migration moved
  // past the legacy phase; no migration state is known to this model yet,
  // so none is opened here.
}

void AppModel::apply_notebook_role(const QString& notebook_id, const QString& role) {
  auto roles = notebook_roles.get();
  roles[notebook_id] = role;
  notebook_roles.set(std::move(roles));
}

void AppModel::refresh_active_notebook_role(std::optional<QString> notebook_id) {
  if (!core_) return;
  if (!notebook_id && !notebooks().empty()) notebook_id = QString::fromStdString(notebooks().front().id);
  if (!notebook_id) return;
  runtime::spawn(refresh_role(alive_, this, core_, *notebook_id));
}

Task<void> AppModel::refresh_role(std::weak_ptr<int> alive, AppModel* model, std::shared_ptr<CoreClient> core,
                                  QString notebook_id) {
  if (alive.expired()) co_return;
  auto local = co_await core->notebook_role_local(notebook_id.toStdString());
  if (alive.expired()) co_return;
  // No answer and an error both leave a cached role as it was.
  if (local && *local) model->apply_notebook_role(notebook_id, QString::fromStdString(**local));
  if (!model->sync_active_) co_return;
  auto relay = co_await core->relay_refresh_notebook_role(notebook_id.toStdString());
  if (alive.expired()) co_return;
  if (relay && *relay) model->apply_notebook_role(notebook_id, QString::fromStdString(**relay));
}

void AppModel::activate_notebook(const QString& id) {
  enum class Class { page, tasks, calendar, databases, files };
  Class kind = Class::page;
  if (const auto& s = selection.get()) {
    switch (s->kind) {
      case SelectionKind::page:
      case SelectionKind::notifications: kind = Class::page; break;
      case SelectionKind::tasks: kind = Class::tasks; break;
      case SelectionKind::calendar: kind = Class::calendar; break;
      case SelectionKind::database:
      case SelectionKind::globalView:
      case SelectionKind::databasesOverview: kind = Class::databases; break;
      case SelectionKind::files:
      case SelectionKind::drive:
      case SelectionKind::dropbox: kind = Class::files; break;
    }
  }
  if (structure_model_->notebook(id.toStdString())) set_active_notebook_id(id);
  switch (kind) {
    case Class::page: set_selection(first_note_selection(id)); return;
    case Class::tasks: set_selection(AppSelection{SelectionKind::tasks, {}}); return;
    case Class::calendar: set_selection(AppSelection{SelectionKind::calendar, {}}); return;
    case Class::databases: set_selection(AppSelection{SelectionKind::databasesOverview, {}}); return;
    case Class::files:
      file_filter.set(FileFilter::all);
      active_file_folder_id.set(std::nullopt);
      set_selection(AppSelection{SelectionKind::files, {}});
      return;
  }
}

std::optional<AppSelection> AppModel::first_note_selection(const QString& notebook_id) const {
  // The notebook's first top-level note; a note without notebook belongs
  // to the first notebook.
  const std::string wanted = notebook_id.toStdString();
  const std::string first_notebook = notebooks().empty() ? std::string() : notebooks().front().id;
  const PreviewPage* first = nullptr;
  for (const PreviewPage& p : structure_model_->pages()) {
    if (p.databaseId || p.parentId) continue;
    if (reserved_workspace_home_page_ids().count(QString::fromStdString(p.id))) continue;
    if (p.notebookId.value_or(first_notebook) != wanted) continue;
    if (!first || p.sortKey < first->sortKey) first = &p;
  }
  if (!first) return std::nullopt;
  return AppSelection{SelectionKind::page, QString::fromStdString(first->id)};
}

const PreviewPage* AppModel::page_with_id(const QString& id) const {
  return structure_model_->pageWithId(id.toStdString());
}

// ---- appearance ----

void AppModel::set_theme(AppTheme theme) {
  apply_appearance([&](AppearanceSettings& s) { s.theme = theme; }, false);
}
void AppModel::set_interface_scale(int64_t scale) {
  apply_appearance([&](AppearanceSettings& s) { s.interface_scale = scale; }, false);
}
void AppModel::set_background_tint(PreviewBackgroundTint tint) {
  apply_appearance([&](AppearanceSettings& s) { s.background_tint = tint; }, true);
}
void AppModel::set_accent_tint(PreviewAccentTint tint) {
  apply_appearance([&](AppearanceSettings& s) { s.accent_tint = tint; }, true);
}

void AppModel::set_panel_settings(AppearanceSettings settings) {
  // Only the panel fields are taken; theme, scale and tints have setters of
  // their own with their own follow-ups.
  apply_appearance(
      [&](AppearanceSettings& s) {
        s.storage_limit_bytes = settings.storage_limit_bytes;
        s.panel_notes_config = std::move(settings.panel_notes_config);
        s.sidebar_calendar_visible = settings.sidebar_calendar_visible;
        s.sidebar_calendar_placement = settings.sidebar_calendar_placement;
        s.sidebar_calendar_view = settings.sidebar_calendar_view;
        s.sidebar_smart_folders_visible = settings.sidebar_smart_folders_visible;
      },
      false);
}

void AppModel::apply_appearance(const std::function<void(AppearanceSettings&)>& edit, bool tints_follow_up) {
  AppearanceSettings next = appearance.get();
  edit(next);
  appearance.set(std::move(next));
  // The tints travel in the device-local extras that the push saves.
  if (tints_follow_up) schedule_structure_push();
  save_appearance_settings();
}

void AppModel::set_panel_width(double width) {
  panel_width.set(width);
  env_.defaults->set(QString::fromLatin1(kPanelWidthKey), width);
}

void AppModel::load_appearance_settings() {
  loading_appearance_ = true;
  AppearanceSettings loaded =
      model::load_appearance_settings(*env_.defaults, active_notebook_id_.get(), legacy_background_tint_,
                                      legacy_accent_tint_);
  // Every tint assignment schedules a push, also while loading.
  apply_appearance([&](AppearanceSettings& s) { s = std::move(loaded); }, true);
  sidebar_calendar_day_key.set(std::nullopt);
  sidebar_smart_folder_key.set(std::nullopt);
  tag_index_->index().set({});
  tag_index_->invalidate();
  loading_appearance_ = false;
}

void AppModel::save_appearance_settings() {
  if (vault_state.get().kind != VaultGateKind::unlocked || loading_appearance_ || applying_snapshot_) return;
  model::save_appearance_settings(*env_.defaults, active_notebook_id_.get(), appearance.get());
}

// ---- structure collections ----

void AppModel::structure_changed() {
  structure_revision.set(structure_revision.get() + 1);
  schedule_structure_push();
}

void AppModel::set_notebooks(std::vector<Notebook> v) {
  structure_model_->setNotebooks(std::move(v));
  structure_changed();
}

void AppModel::set_pages(std::vector<PreviewPage> v) {
  structure_model_->setPages(std::move(v));
  structure_changed();
}

void AppModel::commit_database_defs(std::vector<DatabaseDef> v) {
  std::vector<std::string> order;
  order.reserve(v.size());
  for (const DatabaseDef& d : v) order.push_back(d.id);
  database_order.set(std::move(order));
  structure_model_->setDatabaseDefs(std::move(v));
  structure_changed();
}

void AppModel::set_view_defs(std::vector<ViewDef> v) {
  structure_model_->setViewDefs(std::move(v));
  structure_changed();
}

void AppModel::commit_tasks(std::vector<MorvaTask> v) {
  structure_model_->setTasks(std::move(v));
  structure_changed();
}

void AppModel::set_task_schemas(std::vector<TaskSchema> v) {
  structure_model_->setTaskSchemas(std::move(v));
  structure_changed();
}

void AppModel::set_task_lists(std::vector<TaskList> v) {
  structure_model_->setTaskLists(std::move(v));
  structure_changed();
}

// ---- structure push ----

void AppModel::schedule_structure_push() {
  if (vault_state.get().kind != VaultGateKind::unlocked || applying_snapshot_) return;
  // A burst of changes costs one push, after the last of them; a push
  // whose pause is over runs to its end.
  structure_push_.schedule(kStructurePushPause, [this] { runtime::spawn(run_structure_push()); });
}

Task<void> AppModel::run_structure_push() {
  const uint64_t registration = body_.registration_generation;
  auto saved = local_extras_save_tail_.enqueue([this]() -> Task<bool> { return save_local_extras(); });
  bool ok = co_await saved;
  // A lock in between ends the vault this push belonged to.
  if (!ok || registration != body_.registration_generation) co_return;
  if (push_structure_) co_await push_structure_();
}

Task<bool> AppModel::save_local_extras() {
  if (!core_ || vault_state.get().kind != VaultGateKind::unlocked) co_return false;
  // The stored extras carry more than this model reads (page extras, files,
  // folders): they are read whole and only the model's fields are replaced.
  // Extras that do not read are never overwritten.
  LocalExtras extras;
  if (local_extras_json_) {
    auto read = json::decode(*local_extras_json_, readLocalExtras);
    if (!read) {
      console("Lokale Extras nicht lesbar, nicht gespeichert");
      co_return false;
    }
    extras = std::move(*read);
  }
  extras.backgroundTint = std::string(json::name_of(appearance.get().background_tint));
  extras.accentTint = std::string(json::name_of(appearance.get().accent_tint));
  const auto& active = active_notebook_id_.get();
  extras.activeNotebookId = active ? std::optional(active->toStdString()) : std::nullopt;
  auto text = json::encode(extras);
  if (!text) co_return false;
  auto stored = co_await core_->save_local_extras(*text);
  if (!stored) co_return false;
  local_extras_json_ = std::move(*text);
  co_return true;
}

// ---- workspace preferences ----

std::optional<std::string> AppModel::workspace_notebook_id() const {
  if (const auto& id = active_notebook_id_.get()) return id->toStdString();
  if (!notebooks().empty()) return notebooks().front().id;
  return std::nullopt;
}

void AppModel::set_task_workspace_route(TaskWorkspaceRoute route) {
  task_workspace_route.set(std::move(route));
  persist_workspace_local_preferences();
}

void AppModel::set_calendar_workspace_mode(ViewCalendarMode mode) {
  calendar_workspace_mode.set(mode);
  persist_workspace_local_preferences();
}

void AppModel::set_calendar_workspace_focused_source_id(std::optional<WorkspaceSourceID> id) {
  calendar_workspace_focused_source_id.set(std::move(id));
  persist_workspace_local_preferences();
}

void AppModel::persist_workspace_local_preferences() {
  if (loading_workspace_preferences_) return;
  const auto notebook = workspace_notebook_id();
  if (!notebook || vault_database_path_.empty()) return;
  WorkspaceLocalPreferences prefs = workspace_local_preferences.get();
  prefs.taskRoute = task_workspace_route.get();
  workspace_local_preferences.set(prefs);
  prefs.calendarMode = calendar_workspace_mode.get();
  workspace_local_preferences.set(prefs);
  prefs.calendarFocusedSourceID = calendar_workspace_focused_source_id.get();
  workspace_local_preferences.set(prefs);
  preferences_store_->save(prefs, vault_database_path_, *notebook);
}

void AppModel::load_workspace_local_preferences() {
  const auto notebook = workspace_notebook_id();
  if (!notebook || vault_database_path_.empty()) {
    task_workspace_source_selection.set(std::nullopt);
    calendar_workspace_source_selection.set(std::nullopt);
    loading_workspace_preferences_ = true;
    workspace_local_preferences.set(WorkspaceLocalPreferences::defaults());
    set_task_workspace_route(TaskWorkspaceRoute{});
    set_calendar_workspace_mode(ViewCalendarMode::monat);
    set_calendar_workspace_focused_source_id(std::nullopt);
    loading_workspace_preferences_ = false;
    return;
  }
  task_workspace_source_selection.set(
      source_selection_store_->load(vault_database_path_, *notebook, WorkspaceModule::tasks));
  calendar_workspace_source_selection.set(
      source_selection_store_->load(vault_database_path_, *notebook, WorkspaceModule::calendar));
  loading_workspace_preferences_ = true;
  WorkspaceLocalPreferences prefs = preferences_store_->load(vault_database_path_, *notebook);
  workspace_local_preferences.set(prefs);
  set_task_workspace_route(prefs.taskRoute);
  set_calendar_workspace_mode(prefs.calendarMode);
  // A focus stays only on a source the calendar still shows: a system
  // calendar listed in the selection, or a notebook of the vault.
  std::optional<WorkspaceSourceID> focus = prefs.calendarFocusedSourceID;
  if (focus) {
    bool keep = false;
    if (focus->kind == WorkspaceSourceID::Kind::eventKitCalendar) {
      const auto& selection = calendar_workspace_source_selection.get();
      keep = selection && std::find(selection->additionalSourceIDs.begin(), selection->additionalSourceIDs.end(),
                                    *focus) != selection->additionalSourceIDs.end();
    } else if (focus->kind == WorkspaceSourceID::Kind::morvaNotebook) {
      keep = structure_model_->notebook(focus->id) != nullptr;
    }
    if (!keep) focus.reset();
  }
  set_calendar_workspace_focused_source_id(std::move(focus));
  loading_workspace_preferences_ = false;
}

namespace {

std::vector<std::string> notebook_sources(const std::optional<WorkspaceSourceSelection>& selection) {
  std::vector<std::string> ids;
  if (!selection) return ids;
  for (const WorkspaceSourceID& id : selection->additionalSourceIDs) {
    if (id.kind == WorkspaceSourceID::Kind::morvaNotebook) ids.push_back(id.id);
  }
  return ids;
}

}  // namespace

std::vector<std::string> AppModel::task_workspace_notebook_ids() const {
  return notebook_sources(task_workspace_source_selection.get());
}

std::vector<std::string> AppModel::calendar_workspace_notebook_ids() const {
  return notebook_sources(calendar_workspace_source_selection.get());
}

// ---- sync status ----

void AppModel::apply_room_status(const QString& room_id, const QString& status) {
  if (status == QStringLiteral("live")) {
    live_sync_room_ids_.insert(room_id);
    sync_status.set(SyncStatus::live);
    return;
  }
  live_sync_room_ids_.erase(room_id);
  if (!live_sync_room_ids_.empty()) return;  // another room is still live
  const bool trying = status == QStringLiteral("syncing") || status == QStringLiteral("connecting");
  sync_status.set(trying ? SyncStatus::connecting : SyncStatus::local);
}

// ---- tag index ----

void AppModel::schedule_index_rebuild() {
  if (vault_state.get().kind != VaultGateKind::unlocked) return;
  // The pages and the active notebook decide what the index holds.
  const auto revisions = structure_model_->revisions();
  const std::string signature =
      std::to_string(revisions.pages) + "|" + active_notebook_id_.get().value_or(QString()).toStdString();
  tag_index_->schedule(static_cast<int64_t>(std::hash<std::string>{}(signature)));
}

std::vector<QString> AppModel::active_notebook_note_ids() const {
  std::vector<QString> ids;
  const Notebook* active = active_notebook();
  const std::string first_notebook = notebooks().empty() ? std::string() : notebooks().front().id;
  for (const PreviewPage& p : structure_model_->pages()) {
    if (p.databaseId) continue;
    if (active && p.notebookId.value_or(first_notebook) != active->id) continue;
    ids.push_back(QString::fromStdString(p.id));
  }
  return ids;
}

Task<QString> AppModel::searchable_body_text(QString page_id) {
  if (!core_) co_return QString();
  auto doc = co_await core_->get_page_doc(page_id.toStdString());
  if (!doc || !*doc) co_return QString();
  co_return searchable_text_of_body(**doc);
}

}  // namespace morva::app::model

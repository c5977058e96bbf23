#pragma once
// AppModel: the one model of the application. It owns the core client,
// runs the vault gate (status, set-up, unlock, pairing, the load of an
// unlocked vault, lock), restores the last selection per vault, backs the
// vault up and restores it, and drains pending work in ordered phases when
// the application quits (or before a lock).
//
// Thread rule: everything runs on the scheduler's thread (the GUI thread);
// backups and restores hop to a background thread and back.
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "morva/app/model/app_state.h"
#include "morva/app/model/appearance_settings.h"
#include "morva/app/model/core_client.h"
#include "morva/app/model/decrypted_files.h"
#include "morva/app/model/structure/structure_model.h"
#include "morva/app/model/observable.h"
#include "morva/app/model/sync_startup_barrier.h"
#include "morva/app/model/tag_index.h"
#include "morva/app/model/workspace_preferences.h"
#include "morva/app/runtime/tails.h"

namespace morva::app::model {

class UserDefaults;

// The page editor as the quit drain sees it. No editor exists yet in this
// application; the drain works with none and with any implementation.
class BodyEditorSession {
 public:
  virtual ~BodyEditorSession() = default;
  // An automatic version is pending for the open page.
  virtual bool auto_version_dirty() const = 0;
  virtual Task<bool> commit_auto_version_for_termination(std::optional<QString> page_id) = 0;
  // Stops admitting edits; answers the reservation cut when there is one.
  virtual std::optional<uint64_t> freeze_for_termination() = 0;
  virtual Task<bool> drain_edits_for_termination(std::optional<QString> page_id) = 0;
  virtual Task<void> wait_for_pending_edits() = 0;
  virtual void thaw_after_termination_cancel(bool editable) = 0;
};

// Where the model's outside effects go; tests replace each of them.
struct ModelEnvironment {
  runtime::Scheduler* scheduler = nullptr;
  UserDefaults* defaults = nullptr;
  // Builds the core for a main store path; none when it cannot be built.
  std::function<std::shared_ptr<CoreClient>(const std::string& db_path)> make_core;
  // Resolves the vault path (defaults to resolve_vault_database_path).
  std::function<support::Result<std::string, std::string>(const UserDefaults&)> resolve_path;
  // One "MORVA_TERMINATION ..." line (standard error by default).
  std::function<void(const std::string&)> trace_line;
  // One "MorvaNativePreview: ..." console line (standard output by default).
  std::function<void(const std::string&)> console_line;
  // Runs blocking file work off the GUI thread (a new thread by default).
  std::function<void(std::function<void()>)> run_in_background;
  // The support folder (defaults to support_directory()).
  std::filesystem::path support_folder;
  // Time limit of every drain phase that waits on other work.
  std::chrono::milliseconds phase_limit{std::chrono::seconds(10)};
  // Folder for decrypted files opened outside the application.
  std::filesystem::path decrypted_files_folder;
};

struct TerminationTrace {
  QString id;
  std::chrono::milliseconds started_at{0};
  QString route;
  std::optional<QString> page_id;
  QString body_mode = QStringLiteral("stateless");
};

enum class RouteRestoreOutcome { restored, stale, failed };

class AppModel {
 public:
  // Resolves the vault path, builds the core and, with a core, starts the
  // vault gate on the scheduler. Never fails: failures become the gate's
  // error state.
  explicit AppModel(ModelEnvironment env);
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;
  ~AppModel();

  // Observed state.
  Observable<VaultGateState> vault_state{VaultGateState::of(VaultGateKind::loading)};
  Observable<std::optional<QString>> vault_error;
  Observable<std::optional<AppSelection>> selection;
  Observable<SyncStatus> sync_status{SyncStatus::local};
  Observable<std::optional<QString>> own_pub_hex;
  Observable<uint64_t> body_editor_lifecycle_revision{0};
  Observable<std::optional<QString>> settings_section;

  bool has_core() const { return core_ != nullptr; }
  void clear_vault_error();
  const std::string& vault_database_path() const { return vault_database_path_; }
  bool uses_custom_vault_path() const;
  runtime::Scheduler& scheduler() { return *env_.scheduler; }
  const StructureSnapshot& structure() const { return structure_; }
  // The typed structure the views read, with its derived values and chart
  // caches; filled at each load, emptied at the lock.
  StructureModel& structure_model() { return *structure_model_; }
  std::optional<QString> active_notebook_id() const { return active_notebook_id_.get(); }
  void observe_active_notebook_id(std::function<void()> fn) { active_notebook_id_.observe(std::move(fn)); }
  // The last load found a vault without any structure (a first launch).
  bool first_launch() const { return first_launch_; }

  // The vault gate.
  Task<void> start_vault_gate();
  Task<void> set_up_vault(QString passphrase);
  Task<void> unlock_vault(QString passphrase);
  Task<void> set_up_vault_from_pairing(QString passphrase, QString pair_code);
  Task<bool> lock_vault();
  // True when the start task has run its status branch (tests).
  bool gate_started() const { return gate_started_; }
  static bool is_valid_pair_code(const QString& code);

  // The vault file of the next launch.
  bool record_vault_switch(const std::string& path);

  // Backups (vault locked) and restores (vault not open); failures end in
  // one fixed text in vault_error.
  Task<std::optional<std::filesystem::path>> backup_vault(std::filesystem::path destination);
  Task<bool> restore_vault(std::filesystem::path backup);

  // The selection of the window, stored per vault. Every store runs the
  // follow-up: the active notebook follows a selected page, the sidebar's
  // picks are reset (unless a panel asked to keep them once) and the
  // selection is remembered.
  void set_selection(std::optional<AppSelection> s);
  void selection_did_change();
  bool panel_keeps_source_once = false;
  Observable<std::optional<QString>> sidebar_smart_folder_key;
  Observable<std::optional<QString>> sidebar_calendar_day_key;
  Observable<FileFilter> file_filter{FileFilter::all};
  Observable<std::optional<QString>> active_file_folder_id;

  // Notebooks. The active one is the notebook named by the active id, else
  // the first; none without notebooks.
  const std::vector<Notebook>& notebooks() const { return structure_model_->notebooks(); }
  const Notebook* active_notebook() const;
  bool is_active_notebook(const std::optional<QString>& id) const;
  // Stores the id and always runs the notebook-switch follow-up.
  void set_active_notebook_id(std::optional<QString> id);
  // Switches to the notebook and chooses a selection of the same kind in it.
  void activate_notebook(const QString& id);
  // The own role per notebook ("owner", "editor", "viewer", "revoked"); a
  // notebook without entry is not shared.
  Observable<std::map<QString, QString>> notebook_roles;
  void apply_notebook_role(const QString& notebook_id, const QString& role);
  // Asks the core (and, while sync runs, the relay) for the own role in the
  // notebook, the first one when none is given; never waits.
  void refresh_active_notebook_role(std::optional<QString> notebook_id);
  // A page by id; the first of duplicated ids.
  const PreviewPage* page_with_id(const QString& id) const;

  // Appearance and panel settings of the active notebook. Assign through the
  // setters: each runs its follow-up also when the value is unchanged.
  Observable<AppearanceSettings> appearance;
  Observable<double> panel_width{kDefaultPanelWidth};
  void set_theme(AppTheme theme);
  void set_interface_scale(int64_t scale);
  void set_background_tint(PreviewBackgroundTint tint);
  void set_accent_tint(PreviewAccentTint tint);
  // The other settings (storage limit, notes panel, sidebar calendar and
  // smart folders); tints, theme and scale keep their own follow-ups.
  void set_panel_settings(AppearanceSettings settings);
  void set_panel_width(double width);
  void load_appearance_settings();
  void save_appearance_settings();
  bool is_loading_appearance() const { return loading_appearance_; }

  // The structure collections. Every assignment, equal or not, raises the
  // collection's counter (and `structure_revision`) and schedules a push;
  // the database order follows the database definitions.
  void set_notebooks(std::vector<Notebook> v);
  void set_pages(std::vector<PreviewPage> v);
  void commit_database_defs(std::vector<DatabaseDef> v);
  void set_view_defs(std::vector<ViewDef> v);
  void commit_tasks(std::vector<MorvaTask> v);
  void set_task_schemas(std::vector<TaskSchema> v);
  void set_task_lists(std::vector<TaskList> v);
  Observable<std::vector<std::string>> database_order;
  Observable<uint64_t> structure_revision{0};

  // One structure push 0.7 s after the last change while the vault is open:
  // the device-local extras are saved first, and the push runs only when
  // that save succeeded.
  static constexpr std::chrono::milliseconds kStructurePushPause{700};
  void schedule_structure_push();
  bool structure_push_pending() const { return structure_push_.pending(); }
  // What sends the structure to the core; none yet, then only the extras
  // are saved.
  void set_structure_push(std::function<Task<bool>()> fn) { push_structure_ = std::move(fn); }
  // Changes whenever the structure, the active notebook or the local day
  // changes; derived caches compare it.
  std::string structure_revision_key() const { return structure_model_->structureRevisionKey(); }

  // The task and calendar workspaces of the active notebook, remembered per
  // vault and notebook on this device. The three setters write the
  // preferences back (not while they are being loaded).
  Observable<TaskWorkspaceRoute> task_workspace_route;
  Observable<ViewCalendarMode> calendar_workspace_mode{ViewCalendarMode::monat};
  Observable<std::optional<WorkspaceSourceID>> calendar_workspace_focused_source_id;
  Observable<WorkspaceLocalPreferences> workspace_local_preferences;
  Observable<std::optional<WorkspaceSourceSelection>> task_workspace_source_selection;
  Observable<std::optional<WorkspaceSourceSelection>> calendar_workspace_source_selection;
  void set_task_workspace_route(TaskWorkspaceRoute route);
  void set_calendar_workspace_mode(ViewCalendarMode mode);
  void set_calendar_workspace_focused_source_id(std::optional<WorkspaceSourceID> id);
  void persist_workspace_local_preferences();
  void load_workspace_local_preferences();
  // The notebooks a workspace shows besides its host, in the selection's
  // order; system calendars and reminder lists are left out.
  std::vector<std::string> task_workspace_notebook_ids() const;
  std::vector<std::string> calendar_workspace_notebook_ids() const;

  // Hashtags of the active notebook's notes; rebuilt in the background when
  // the structure changes, the open page's reported tags win.
  TagIndexer& tag_index() { return *tag_index_; }
  void schedule_index_rebuild();
  std::optional<AppSelection> decode_session_selection(const QString& stored) const;
  std::optional<AppSelection> restore_session_selection() const;
  void persist_session_selection();
  void cleanup_stale_per_vault_defaults();

  // The quit drain.
  void begin_termination_trace();
  void write_termination_trace(const QString& phase, bool passed,
                               const std::vector<std::pair<QString, std::optional<bool>>>& details = {});
  const std::optional<TerminationTrace>& termination_trace() const { return trace_; }
  void clear_termination_trace() { trace_.reset(); }
  Task<bool> prepare_for_application_termination();
  bool is_preparing_for_termination() const { return preparing_for_termination_; }
  bool termination_body_input_sealed() const { return body_input_sealed_; }

  // What the drain works on; the editor bridge and sync set these.
  struct BodyState {
    std::weak_ptr<BodyEditorSession> active_editor;
    std::optional<QString> edit_page_id;
    uint64_t registration_generation = 0;
    std::optional<QString> session_id, session_page_id, closing_session_id, dirty_page_id;
    std::optional<std::string> envelope;
    std::optional<QString> envelope_page_id, route_page_id;
    uint64_t route_generation = 0;
    std::shared_ptr<BodyEditorSession> retained_for_retry;
  };
  BodyState& body() { return body_; }
  runtime::SerialTail<void>& body_op_tail() { return body_op_tail_; }
  runtime::SerialTail<bool>& text_body_op_tail() { return text_body_op_tail_; }
  runtime::SerialTail<bool>& version_store_tail() { return version_store_tail_; }
  runtime::SerialTail<bool>& local_extras_save_tail() { return local_extras_save_tail_; }
  // Version snapshots waiting to be stored, and what stores them.
  std::vector<std::string>& pending_version_stores() { return pending_version_stores_; }
  void set_version_store(std::function<Task<bool>(std::vector<std::string>)> fn) { store_versions_ = std::move(fn); }
  // Writing the open page's body back: 0.8 s after its last change, and
  // before an operation reads the stored body (the barrier answers whether
  // the stored body is current). Both run on the text body tail.
  static constexpr std::chrono::milliseconds kBodySavePause{800};
  void schedule_body_save(QString page_id);
  Task<void> save_open_body_now(QString page_id);
  Task<bool> body_read_barrier(QString page_id);
  Task<bool> flush_body_for_read(QString page_id);
  bool sync_active() const { return sync_active_; }
  // Single-flight start of live sync; the quit drain waits for it.
  SyncStartupBarrier& sync_startup_barrier() { return sync_startup_barrier_; }
  void set_sync_active(bool on) { sync_active_ = on; }
  // A room's connection state as sync reports it: the status is live while
  // any room is live, else connecting or local by the last report.
  void apply_room_status(const QString& room_id, const QString& status);
  const std::set<QString>& live_sync_room_ids() const { return live_sync_room_ids_; }

  DecryptedFiles& decrypted_files() { return decrypted_files_; }

 private:
  Task<void> load_unlocked_vault();
  Task<void> run_vault_load();
  void load_structure_model(std::string_view snapshot_text);
  Task<void> vault_operation(int which, QString passphrase, QString pair_code);
  void choose_initial_selection();
  void active_notebook_did_change(const std::optional<QString>& previous);
  void apply_appearance(const std::function<void(AppearanceSettings&)>& edit, bool tints_follow_up);
  Task<bool> save_local_extras();
  void structure_changed();
  Task<void> run_structure_push();
  Task<QString> searchable_body_text(QString page_id);
  std::vector<QString> active_notebook_note_ids() const;
  std::optional<AppSelection> first_note_selection(const QString& notebook_id) const;
  Task<void> run_body_save(QString page_id, uint64_t generation);
  static Task<void> switch_rooms(std::shared_ptr<CoreClient> core, QString notebook_id,
                                 std::optional<QString> previous);
  static Task<void> refresh_role(std::weak_ptr<int> alive, AppModel* model, std::shared_ptr<CoreClient> core,
                                 QString notebook_id);
  // Persists the open session's body and keeps what it answered as the held
  // body; clears the page's dirty mark on success.
  Task<CoreResult<std::string>> persist_session_body(QString session_id, QString page_id);
  bool on_session_route(const QString& page_id) const;
  bool on_stateless_route(const QString& page_id) const;
  // The notebook whose workspace records are read and written: the active
  // one, else the first; none without notebooks.
  std::optional<std::string> workspace_notebook_id() const;
  void reset_session_state_after_lock();
  QString session_key() const;
  void console(const std::string& line) const;

  // Drain pieces.
  template <class T>
  Task<std::optional<runtime::ValueOf<T>>> bounded(Task<T> work);
  Task<bool> seal_body_input_for_termination();
  Task<bool> persist_structure_for_termination();
  Task<bool> abandon_termination_preparation();
  Task<RouteRestoreOutcome> restore_body_route(std::shared_ptr<BodyEditorSession> editor, QString page_id,
                                               uint64_t generation);
  bool route_identity_current(const std::shared_ptr<BodyEditorSession>& editor, const QString& page_id,
                              uint64_t generation) const;

  ModelEnvironment env_;
  std::shared_ptr<CoreClient> core_;
  std::string vault_database_path_;
  bool gate_started_ = false;

  StructureSnapshot structure_;
  std::unique_ptr<StructureModel> structure_model_;
  std::optional<std::string> local_extras_json_;  // decrypted device-local extras
  Observable<std::optional<QString>> active_notebook_id_;
  std::optional<QString> legacy_background_tint_, legacy_accent_tint_;
  bool loading_appearance_ = false;
  bool applying_snapshot_ = false;
  runtime::Debouncer structure_push_;
  runtime::Debouncer body_save_;
  std::function<Task<bool>()> push_structure_;
  std::unique_ptr<TagIndexer> tag_index_;
  std::unique_ptr<WorkspaceSourceSelectionStore> source_selection_store_;
  std::unique_ptr<WorkspacePreferencesStore> preferences_store_;
  bool loading_workspace_preferences_ = false;
  bool first_launch_ = false;
  runtime::Shared<void> load_in_flight_;

  BodyState body_;
  runtime::SerialTail<void> body_op_tail_;
  runtime::SerialTail<bool> text_body_op_tail_;
  runtime::SerialTail<bool> version_store_tail_;
  runtime::SerialTail<bool> local_extras_save_tail_;
  std::vector<std::string> pending_version_stores_;
  std::function<Task<bool>(std::vector<std::string>)> store_versions_;
  bool sync_active_ = false;
  std::set<QString> live_sync_room_ids_;
  SyncStartupBarrier sync_startup_barrier_;

  bool preparing_for_termination_ = false;
  bool body_input_sealed_ = false;
  std::optional<QString> termination_page_id_;
  std::optional<uint64_t> termination_reservation_cut_;
  std::weak_ptr<BodyEditorSession> termination_frozen_editor_;
  std::optional<TerminationTrace> trace_;

  DecryptedFiles decrypted_files_;
  // Tasks that outlive a call hold this weakly and stop once the model is
  // gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace morva::app::model

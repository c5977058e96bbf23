#include "morva/app/model/app_model.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <cstdio>
#include <thread>

#include "morva/app/model/l10n.h"
#include "morva/app/model/lifecycle_log.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/model/vault_backup.h"
#include "morva/app/model/vault_location.h"
#include "morva/app/model/wire_records.h"

namespace morva::app::model {

namespace fs = std::filesystem;
using bindings::BindingError;
using bindings::BindingErrorKind;
using bindings::MorvaError;

namespace {

const QString kForceGateKey = QStringLiteral("morva.vault.forceGateNextLaunch");
const QString kVaultPathKey = QStringLiteral("morva.vault.path");
const QString kSelectionPrefix = QStringLiteral("morva.session.selection.vault:");
const QString kPassphrasePrefix = QStringLiteral("morva.dev.passphrase.vault:");

QString vault_error_message(const bindings::CallError& e) {
  if (const auto* m = std::get_if<MorvaError>(&e)) {
    switch (m->kind) {
      case MorvaError::Kind::kWrongPassphrase: return tr_key(QStringLiteral("model.vault.wrongPassphrase"));
      case MorvaError::Kind::kVaultAlreadyInitialized: return tr_key(QStringLiteral("model.vault.alreadyInitialized"));
      case MorvaError::Kind::kVaultNotInitialized: return tr_key(QStringLiteral("model.vault.notInitialized"));
      default: break;
    }
  }
  return tr_key(QStringLiteral("model.vault.genericFailed"));
}

// A method the loaded core does not carry yet.
bool is_missing_export(const bindings::CallError& e) {
  const auto* b = std::get_if<BindingError>(&e);
  return b && b->kind == BindingErrorKind::kMissingExport;
}

bindings::SecretText secret_of(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  bindings::SecretText s(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
  utf8.fill('\0');
  return s;
}

// Awaits blocking work run on another thread; resumes on the scheduler.
template <class R>
struct Background {
  ModelEnvironment* env;
  std::function<R()> work;
  std::shared_ptr<std::optional<R>> out = std::make_shared<std::optional<R>>();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    auto* scheduler = env->scheduler;
    auto result = out;
    auto fn = std::move(work);
    env->run_in_background([scheduler, result, fn = std::move(fn), h] {
      result->emplace(fn());
      scheduler->post([h] { h.resume(); });
    });
  }
  R await_resume() { return std::move(**out); }
};

}  // namespace

AppModel::AppModel(ModelEnvironment env)
    : env_(std::move(env)),
      structure_model_(std::make_unique<StructureModel>(L10n::shared())),
      structure_push_(*env_.scheduler),
      body_save_(*env_.scheduler),
      decrypted_files_(env_.decrypted_files_folder) {
  if (!env_.resolve_path) {
    env_.resolve_path = [](const UserDefaults& d) -> support::Result<std::string, std::string> {
      auto r = resolve_vault_database_path(d);
      if (!r) return support::fail(r.error().detail);
      return *r;
    };
  }
  if (!env_.trace_line) {
    env_.trace_line = [](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    };
  }
  if (!env_.console_line) {
    env_.console_line = [](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    };
  }
  if (!env_.run_in_background) {
    env_.run_in_background = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
  }
  if (env_.support_folder.empty()) env_.support_folder = support_directory();
  if (auto width = env_.defaults->number(QString::fromLatin1(kPanelWidthKey))) panel_width.set(*width);
  source_selection_store_ = std::make_unique<WorkspaceSourceSelectionStore>(*env_.defaults);
  preferences_store_ = std::make_unique<WorkspacePreferencesStore>(*env_.defaults);
  tag_index_ = std::make_unique<TagIndexer>(
      *env_.scheduler,
      TagIndexer::Source{[this] { return active_notebook_note_ids(); },
                         [this](QString page_id) { return searchable_body_text(std::move(page_id)); }});

  auto path = env_.resolve_path(*env_.defaults);
  if (path) {
    vault_database_path_ = *path;
    if (env_.make_core) core_ = env_.make_core(vault_database_path_);
    if (!core_) record_lifecycle(LifecycleEvent::vaultOpen, LifecycleOutcome::failed);
  } else {
    vault_database_path_ = (env_.support_folder / kVaultFileName).string();
    record_lifecycle(LifecycleEvent::supportDirectoryMigration, LifecycleOutcome::rejected);
  }
  if (core_) {
    // The gate starts on the event loop, once construction has finished.
    env_.scheduler->post([this] { runtime::spawn(start_vault_gate()); });
  } else {
    vault_state.set(VaultGateState::failed(tr_key(QStringLiteral("model.vault.openFailed"))));
  }
}

AppModel::~AppModel() = default;

void AppModel::console(const std::string& line) const { env_.console_line("MorvaNativePreview: " + line); }

void AppModel::clear_vault_error() { vault_error.set(std::nullopt); }

bool AppModel::uses_custom_vault_path() const {
  return vault_database_path_ != (env_.support_folder / kVaultFileName).string();
}

bool AppModel::is_valid_pair_code(const QString& code) {
  QString trimmed = code.trimmed();
  static const QString prefix = QStringLiteral("morva://pair#");
  if (!trimmed.startsWith(prefix)) return false;
  QString rest = trimmed.mid(prefix.size()).trimmed();
  if (rest.isEmpty()) return false;
  for (QChar c : rest) {
    if (!(c.isLetterOrNumber() || c == u'-' || c == u'_')) return false;
  }
  return true;
}

Task<void> AppModel::start_vault_gate() {
  if (!core_) co_return;
  auto status = co_await core_->vault_status();
  gate_started_ = true;
  if (!status) {
    vault_state.set(VaultGateState::failed(tr_key(QStringLiteral("model.vault.statusFailed"))));
    co_return;
  }
  if (*status == "uninitialized") {
    vault_state.set(VaultGateState::of(VaultGateKind::uninitialized));
  } else if (*status == "unlocked") {
    co_await load_unlocked_vault();
  } else {
    vault_state.set(VaultGateState::of(VaultGateKind::locked));
  }
}

Task<void> AppModel::set_up_vault(QString passphrase) { return vault_operation(0, std::move(passphrase), {}); }
Task<void> AppModel::unlock_vault(QString passphrase) { return vault_operation(1, std::move(passphrase), {}); }
Task<void> AppModel::set_up_vault_from_pairing(QString passphrase, QString pair_code) {
  return vault_operation(2, std::move(passphrase), std::move(pair_code));
}

// 0: set up, 1: unlock, 2: set up from a pairing code.
Task<void> AppModel::vault_operation(int which, QString passphrase, QString pair_code) {
  if (!core_ || passphrase.isEmpty()) co_return;
  vault_error.set(std::nullopt);
  CoreResult<void> r;
  if (which == 0) {
    r = co_await core_->vault_setup(secret_of(passphrase));
  } else if (which == 1) {
    r = co_await core_->vault_unlock(secret_of(passphrase));
  } else {
    r = co_await core_->vault_setup_from_pairing(secret_of(passphrase), secret_of(pair_code.trimmed()));
  }
  if (!r) {
    vault_error.set(which == 2 ? tr_key(QStringLiteral("model.vault.pairingFailed")) : vault_error_message(r.error()));
    co_return;
  }
  if (which == 1) env_.defaults->remove(kForceGateKey);
  co_await load_unlocked_vault();
}

// One load at a time: a second request while a load runs waits for that one
// instead of reading and applying the vault twice.
Task<void> AppModel::load_unlocked_vault() {
  if (load_in_flight_.valid() && !load_in_flight_.done()) {
    co_await load_in_flight_;
    co_return;
  }
  load_in_flight_ = runtime::start_shared(run_vault_load());
  co_await load_in_flight_;
}

Task<void> AppModel::run_vault_load() {
  if (!core_) co_return;
  auto init_failed = [this] { vault_state.set(VaultGateState::failed(tr_key(QStringLiteral("model.vault.initFailed")))); };
  // A step the loaded core does not carry yet is skipped, so that a vault
  // opens with what the core offers; every other failure ends the load.
  auto skipped = [this](const bindings::CallError& e, const char* step) {
    if (!is_missing_export(e)) return false;
    console(std::string("Kernmethode fehlt, Schritt übersprungen — ") + step);
    return true;
  };
  cleanup_stale_per_vault_defaults();

  auto boot = co_await core_->structure_bootstrap();
  if (!boot && !skipped(boot.error(), "structure_bootstrap")) {
    init_failed();
    co_return;
  }
  auto origins = co_await core_->structure_tombstoned_task_origins();
  (void)origins;  // read by the task code; its failure does not stop the load
  auto identity = co_await core_->identity_pub_hex();
  own_pub_hex.set(identity ? std::optional<QString>(QString::fromStdString(*identity)) : std::nullopt);

  auto extras = co_await core_->local_extras();
  if (!extras) {
    if (!skipped(extras.error(), "local_extras")) {
      init_failed();
      co_return;
    }
  } else {
    local_extras_json_ = *extras;
    if (local_extras_json_) {
      QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(*local_extras_json_)).object();
      auto text_of = [&doc](const char* key) -> std::optional<QString> {
        QJsonValue v = doc.value(QLatin1String(key));
        return v.isString() ? std::optional(v.toString()) : std::nullopt;
      };
      // The tints were kept in the extras before they moved to the
      // settings; the settings loader falls back to them.
      legacy_background_tint_ = text_of("backgroundTint");
      legacy_accent_tint_ = text_of("accentTint");
      if (auto active = text_of("activeNotebookId")) set_active_notebook_id(*active);
    }
  }

  auto snapshot_text = co_await core_->structure_snapshot();
  std::optional<StructureSnapshot> snapshot;
  if (!snapshot_text) {
    if (!skipped(snapshot_text.error(), "structure_snapshot")) {
      init_failed();
      co_return;
    }
    snapshot = StructureSnapshot{};  // nothing to show, and not a new vault either
  } else {
    snapshot = decode_structure_snapshot(*snapshot_text);
    if (!snapshot) {
      // An unreadable snapshot is no proof of an empty vault: first-launch
      // content must never be laid over a vault that could not be read.
      console("Struktur-Snapshot nicht lesbar");
      init_failed();
      co_return;
    }
    first_launch_ = snapshot->is_empty_vault();
  }
  structure_ = std::move(*snapshot);
  applying_snapshot_ = true;
  load_structure_model(snapshot_text ? std::string_view(*snapshot_text) : std::string_view("{}"));
  applying_snapshot_ = false;
  load_workspace_local_preferences();
  load_appearance_settings();

  if (!selection.get()) choose_initial_selection();
  vault_state.set(VaultGateState::of(VaultGateKind::unlocked));
  schedule_index_rebuild();
  refresh_active_notebook_role(active_notebook_id_.get());
}

void AppModel::load_structure_model(std::string_view snapshot_text) {
  // Records that do not read stay out of the typed structure; the raw
  // snapshot keeps them.
  auto records = decode_snapshot_records(snapshot_text);
  if (!records) records.emplace();
  set_notebooks(std::move(records->notebooks));
  set_pages(std::move(records->pages));
  commit_database_defs(std::move(records->databases));
  set_view_defs(std::move(records->views));
  commit_tasks(std::move(records->tasks));
  set_task_schemas(std::move(records->task_schemas));
  set_task_lists(std::move(records->task_lists));
  const auto& active = active_notebook_id_.get();
  structure_model_->setActiveNotebookId(active ? std::optional(active->toStdString()) : std::nullopt);
}

void AppModel::choose_initial_selection() {
  if (auto restored = restore_session_selection()) {
    set_selection(restored);
    return;
  }
  auto first_page = [this](const std::optional<QString>& notebook) -> std::optional<QString> {
    for (const QJsonObject& p : structure_.pages) {
      if (p.contains(QStringLiteral("databaseId"))) continue;
      if (p.contains(QStringLiteral("parentId"))) continue;
      if (notebook && p.value(QStringLiteral("notebookId")).toString() != *notebook) continue;
      return p.value(QStringLiteral("id")).toString();
    }
    return std::nullopt;
  };
  std::optional<QString> page;
  if (active_notebook_id_.get()) page = first_page(active_notebook_id_.get());
  if (!page) page = first_page(std::nullopt);
  if (page) set_selection(AppSelection{SelectionKind::page, *page});
}


QString AppModel::session_key() const { return kSelectionPrefix + QString::fromStdString(vault_database_path_); }

void AppModel::persist_session_selection() {
  if (vault_state.get().kind != VaultGateKind::unlocked || vault_database_path_.empty()) return;
  if (!selection.get()) return;
  auto text = selection.get()->storage_key();
  if (!text) return;
  env_.defaults->set(session_key(), *text);
}

std::optional<AppSelection> AppModel::restore_session_selection() const {
  if (vault_database_path_.empty()) return std::nullopt;
  auto stored = env_.defaults->string(session_key());
  if (!stored) return std::nullopt;
  return decode_session_selection(*stored);
}

std::optional<AppSelection> AppModel::decode_session_selection(const QString& stored) const {
  qsizetype colon = stored.indexOf(u':');
  QString kind = colon < 0 ? stored : stored.left(colon);
  QString id = colon < 0 ? QString() : stored.mid(colon + 1);
  auto has = [](const std::vector<QJsonObject>& list, const QString& wanted, bool exclude_rows) {
    for (const QJsonObject& o : list) {
      if (o.value(QStringLiteral("id")).toString() != wanted) continue;
      if (exclude_rows && o.contains(QStringLiteral("databaseId"))) return false;
      return true;
    }
    return false;
  };
  if (kind == QStringLiteral("page")) {
    if (id == QLatin1String(kTasksHomePageId)) return AppSelection{SelectionKind::tasks, {}};
    if (id == QLatin1String(kCalendarHomePageId)) return AppSelection{SelectionKind::calendar, {}};
    if (!id.isEmpty() && has(structure_.pages, id, true)) return AppSelection{SelectionKind::page, id};
    return std::nullopt;
  }
  if (kind == QStringLiteral("tasks")) return AppSelection{SelectionKind::tasks, {}};
  if (kind == QStringLiteral("calendar")) return AppSelection{SelectionKind::calendar, {}};
  if (kind == QStringLiteral("database")) {
    if (has(structure_.databases, id, false)) return AppSelection{SelectionKind::database, id};
    return std::nullopt;
  }
  if (kind == QStringLiteral("globalView")) {
    if (has(structure_.views, id, false)) return AppSelection{SelectionKind::globalView, id};
    return std::nullopt;
  }
  if (kind == QStringLiteral("databasesOverview")) return AppSelection{SelectionKind::databasesOverview, {}};
  if (kind == QStringLiteral("files")) return AppSelection{SelectionKind::files, {}};
  if (kind == QStringLiteral("drive")) return AppSelection{SelectionKind::drive, {}};
  if (kind == QStringLiteral("dropbox")) return AppSelection{SelectionKind::dropbox, {}};
  return std::nullopt;
}

void AppModel::cleanup_stale_per_vault_defaults() {
  const QString current = QString::fromStdString(vault_database_path_);
  for (const QString& key : env_.defaults->keys()) {
    QString rest;
    if (key.startsWith(kPassphrasePrefix)) {
      rest = key.mid(kPassphrasePrefix.size());
    } else if (key.startsWith(kSelectionPrefix)) {
      rest = key.mid(kSelectionPrefix.size());
    } else if (key.startsWith(QStringLiteral("NSWindow Frame ")) ||
               key.startsWith(QStringLiteral("NSSplitView Subview Frames "))) {
      if (key.contains(QStringLiteral("ModifiedContent<"))) env_.defaults->remove(key);
      continue;
    } else {
      continue;
    }
    if (rest.isEmpty() || rest == current) continue;
    std::error_code ec;
    if (!fs::exists(fs::path(rest.toStdString()), ec)) env_.defaults->remove(key);
  }
}

Task<bool> AppModel::lock_vault() {
  if (vault_state.get().kind != VaultGateKind::unlocked || !core_) co_return false;
  vault_error.set(std::nullopt);
  bool drained = co_await prepare_for_application_termination();
  if (!drained) {
    vault_error.set(tr_key(QStringLiteral("model.vault.genericFailed")));
    co_return false;
  }
  auto shared = runtime::start_shared(core_->vault_lock());
  auto locked = co_await runtime::within(*env_.scheduler, shared, env_.phase_limit);
  if (!locked || !*locked) {
    co_await abandon_termination_preparation();
    vault_error.set(locked ? vault_error_message((*locked).error()) : tr_key(QStringLiteral("model.vault.genericFailed")));
    co_return false;
  }
  env_.defaults->set(kForceGateKey, true);
  settings_section.set(std::nullopt);
  vault_state.set(VaultGateState::of(VaultGateKind::locked));
  reset_session_state_after_lock();
  co_return true;
}

void AppModel::reset_session_state_after_lock() {
  body_op_tail_.reset();
  text_body_op_tail_.reset();
  version_store_tail_.reset();
  local_extras_save_tail_.reset();
  pending_version_stores_.clear();
  const uint64_t registration = body_.registration_generation;
  const uint64_t route = body_.route_generation;
  body_ = BodyState{};
  body_.registration_generation = registration + 1;
  body_.route_generation = route + 1;
  body_input_sealed_ = false;
  termination_page_id_.reset();
  termination_reservation_cut_.reset();
  termination_frozen_editor_.reset();
  preparing_for_termination_ = false;
  sync_active_ = false;
  sync_status.set(SyncStatus::local);
  live_sync_room_ids_.clear();
  notebook_roles.set({});
  own_pub_hex.set(std::nullopt);
  // Nothing decrypted outlives the lock: the structure and the device-local
  // extras are dropped (the next unlock reloads them), and decrypted files
  // handed to other programs are removed.
  structure_ = StructureSnapshot{};
  structure_model_->clear();
  database_order.set({});
  structure_revision.set(structure_revision.get() + 1);
  structure_push_.cancel();
  body_save_.cancel();
  tag_index_->clear();
  legacy_background_tint_.reset();
  legacy_accent_tint_.reset();
  if (local_extras_json_) {
    std::fill(local_extras_json_->begin(), local_extras_json_->end(), '\0');
    local_extras_json_.reset();
  }
  selection.set(std::nullopt);
  decrypted_files_.purge();
  body_editor_lifecycle_revision.set(body_editor_lifecycle_revision.get() + 1);
}

bool AppModel::record_vault_switch(const std::string& path) {
  if (vault_state.get().kind == VaultGateKind::unlocked || path.empty()) return false;
  fs::path p(path);
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  if (p == env_.support_folder / kVaultFileName) {
    env_.defaults->remove(kVaultPathKey);
  } else {
    env_.defaults->set(kVaultPathKey, QString::fromStdString(p.string()));
  }
  env_.defaults->set(kForceGateKey, true);
  return true;
}

Task<std::optional<fs::path>> AppModel::backup_vault(fs::path destination) {
  if (vault_state.get().kind != VaultGateKind::locked || vault_database_path_.empty()) {
    vault_error.set(tr_key(QStringLiteral("content.vault.backupLockedRequired")));
    co_return std::nullopt;
  }
  std::string source = vault_database_path_;
  // Named, not a temporary: g++ 12 destroys some temporaries of a co_await
  // operand twice.
  std::function<BackupResult<fs::path>()> work = [source, destination] { return create_backup(source, destination); };
  Background<BackupResult<fs::path>> job{&env_, std::move(work)};
  auto result = co_await job;
  if (!result) {
    vault_error.set(tr_key(QStringLiteral("content.vault.backupFailed")));
    co_return std::nullopt;
  }
  co_return *result;
}

Task<bool> AppModel::restore_vault(fs::path backup) {
  auto kind = vault_state.get().kind;
  if (kind == VaultGateKind::unlocked || kind == VaultGateKind::loading) {
    vault_error.set(tr_key(QStringLiteral("content.vault.restoreLockedRequired")));
    co_return false;
  }
  fs::path into = env_.support_folder;
  std::function<BackupResult<fs::path>()> work = [backup, into] { return restore_backup(backup, into); };
  Background<BackupResult<fs::path>> job{&env_, std::move(work)};
  auto result = co_await job;
  if (!result || !record_vault_switch(result->string())) {
    vault_error.set(tr_key(QStringLiteral("content.vault.restoreFailed")));
    co_return false;
  }
  co_return true;
}

}  // namespace morva::app::model

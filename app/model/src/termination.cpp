// The quit drain: the phases that make everything pending durable before the
// process ends (or before the vault locks), their trace lines, and the
// restore of the editor when a phase fails.
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "morva/app/model/app_model.h"
#include "morva/app/model/user_defaults.h"

namespace morva::app::model {

namespace {
using Details = std::vector<std::pair<QString, std::optional<bool>>>;
using bindings::describe;
}  // namespace

void AppModel::begin_termination_trace() {
  TerminationTrace t;
  t.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  t.started_at = env_.scheduler->now();
  t.route = body_.active_editor.lock() ? QStringLiteral("textkit2") : QStringLiteral("none");
  t.page_id = body_.edit_page_id;
  trace_ = std::move(t);
  write_termination_trace(QStringLiteral("requested"), true);
}

void AppModel::write_termination_trace(const QString& phase, bool passed, const Details& details) {
  if (!trace_) return;
  QJsonObject o;
  o.insert(QStringLiteral("schemaVersion"), 1);
  o.insert(QStringLiteral("attemptID"), trace_->id);
  o.insert(QStringLiteral("phase"), phase);
  o.insert(QStringLiteral("passed"), passed);
  auto elapsed = (env_.scheduler->now() - trace_->started_at).count();
  o.insert(QStringLiteral("elapsedMs"), static_cast<qint64>(elapsed < 0 ? 0 : elapsed));
  o.insert(QStringLiteral("route"), trace_->route);
  o.insert(QStringLiteral("bodyMode"), trace_->body_mode);
  o.insert(QStringLiteral("pageID"), trace_->page_id ? QJsonValue(*trace_->page_id) : QJsonValue(QJsonValue::Null));
  for (const auto& [key, value] : details) {
    if (value) {
      o.insert(key, *value);
    } else {
      o.remove(key);
    }
  }
  // QJsonObject keeps keys sorted; slashes are written escaped as the
  // readers of these lines expect.
  QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
  json.replace("/", "\\/");
  env_.trace_line("MORVA_TERMINATION " + json.toStdString() + "\n");
}

// Waits for `work` at most one phase limit; none when the limit passed.
template <class T>
Task<std::optional<runtime::ValueOf<T>>> AppModel::bounded(Task<T> work) {
  auto shared = runtime::start_shared(std::move(work));
  auto r = co_await runtime::within(*env_.scheduler, shared, env_.phase_limit);
  co_return r;
}

Task<bool> AppModel::prepare_for_application_termination() {
  if (preparing_for_termination_) co_return false;
  std::shared_ptr<BodyEditorSession> editor = body_.active_editor.lock();
  const std::optional<QString> page_id = body_.edit_page_id;

  // nativeAutoVersion
  if (editor) {
    bool required = editor->auto_version_dirty();
    auto ok = co_await bounded(editor->commit_auto_version_for_termination(page_id));
    bool passed = ok && *ok;
    write_termination_trace(QStringLiteral("nativeAutoVersion"), passed,
                            {{QStringLiteral("required"), required}, {QStringLiteral("committed"), required && passed}});
    if (!passed) co_return false;
  } else {
    write_termination_trace(QStringLiteral("nativeAutoVersion"), true,
                            {{QStringLiteral("required"), false}, {QStringLiteral("committed"), false}});
  }

  // Freeze: no new edits from here on.
  std::optional<uint64_t> cut;
  if (editor) cut = editor->freeze_for_termination();
  termination_frozen_editor_ = editor;
  preparing_for_termination_ = true;
  termination_page_id_ = cut ? page_id : std::nullopt;
  termination_reservation_cut_ = cut;
  body_.route_generation += 1;
  // No sync start may still be running when the drain stops sync; a start
  // that hangs past the limit does not keep the application from quitting.
  co_await bounded(sync_startup_barrier_.wait_for_attempt_in_flight());

  // editorTail
  if (editor) {
    auto drained = co_await bounded(editor->drain_edits_for_termination(page_id));
    if (!drained || !*drained) {
      write_termination_trace(QStringLiteral("editorTail"), false);
      co_return co_await abandon_termination_preparation();
    }
    auto waited = co_await bounded(editor->wait_for_pending_edits());
    if (!waited) {
      write_termination_trace(QStringLiteral("editorTail"), false);
      co_return co_await abandon_termination_preparation();
    }
  }
  write_termination_trace(QStringLiteral("editorTail"), true);

  // Without a core nothing can have been edited (no vault was ever open),
  // so the drain goes on: the application must stay quittable from the
  // gate's error state.
  const bool body_work = body_.session_id.has_value() || body_.dirty_page_id.has_value() || page_id.has_value();
  if (!core_ && (body_work || sync_active_)) co_return co_await abandon_termination_preparation();

  // sessionPersist
  const std::optional<QString> session_page = body_.session_page_id;
  if (body_.session_id && body_.session_page_id) {
    const QString session = *body_.session_id;
    const QString session_page_id = *body_.session_page_id;
    body_.closing_session_id = session;
    auto op = text_body_op_tail_.enqueue([this, session, session_page_id]() -> Task<bool> {
      return [](AppModel* m, QString sid, QString pid) -> Task<bool> {
        if (m->body_.session_id != sid || m->body_.session_page_id != pid) co_return true;
        if (m->body_.dirty_page_id == pid) {
          auto persisted = co_await m->persist_session_body(sid, pid);
          if (!persisted) {
            m->console("Session-Persistenz beim Beenden fehlgeschlagen — " + describe(persisted.error()));
            co_return false;
          }
        }
        auto closed = co_await m->core_->body_session_close(sid.toStdString());
        if (!closed) {
          m->console("Session-Schließen beim Beenden fehlgeschlagen — " + describe(closed.error()));
          co_return false;
        }
        m->body_.session_id.reset();
        m->body_.session_page_id.reset();
        co_return true;
      }(this, session, session_page_id);
    });
    auto persisted = co_await runtime::within(*env_.scheduler, op, env_.phase_limit);
    bool passed = persisted && *persisted;
    write_termination_trace(QStringLiteral("sessionPersist"), passed, {{QStringLiteral("required"), true}});
    if (!passed) co_return co_await abandon_termination_preparation();
  } else {
    write_termination_trace(QStringLiteral("sessionPersist"), true, {{QStringLiteral("required"), false}});
  }

  // Body flush (no line of its own).
  if (!co_await runtime::within(*env_.scheduler, body_op_tail_.tail(), env_.phase_limit) ||
      !co_await runtime::within(*env_.scheduler, text_body_op_tail_.tail(), env_.phase_limit)) {
    console("Body-Tails beim Beenden überschritten das Zeitlimit");
    co_return co_await abandon_termination_preparation();
  }
  std::optional<QString> dirty = body_.dirty_page_id ? body_.dirty_page_id : page_id;
  if (dirty && core_) {
    const std::string dirty_id = dirty->toStdString();
    if (session_page && *session_page == *dirty) {
      auto doc = co_await bounded(core_->get_page_doc(dirty_id));
      if (!doc || !*doc) {
        console("Sevo-Body-Refresh beim Beenden fehlgeschlagen — " +
                (doc ? describe((*doc).error()) : std::string("Zeitlimit überschritten")));
        co_return co_await abandon_termination_preparation();
      }
      body_.envelope = **doc;
      body_.envelope_page_id = **doc ? std::optional<QString>(*dirty) : std::nullopt;
    } else {
      std::optional<std::string> to_save;
      if (body_.envelope_page_id == dirty && body_.envelope) {
        to_save = body_.envelope;
      } else {
        auto doc = co_await bounded(core_->get_page_doc(dirty_id));
        if (!doc || !*doc) {
          console("Stateless-Body-Save beim Beenden fehlgeschlagen — " +
                  (doc ? describe((*doc).error()) : std::string("Zeitlimit überschritten")));
          co_return co_await abandon_termination_preparation();
        }
        to_save = **doc;
      }
      if (to_save) {
        auto saved = co_await bounded(core_->save_page_doc(dirty_id, *to_save));
        if (!saved || !*saved) {
          console("Stateless-Body-Save beim Beenden fehlgeschlagen — " +
                  (saved ? describe((*saved).error()) : std::string("Zeitlimit überschritten")));
          co_return co_await abandon_termination_preparation();
        }
        body_.envelope = *to_save;
        body_.envelope_page_id = dirty;
      }
    }
  }
  body_.retained_for_retry.reset();

  // seal
  bool sealed = co_await seal_body_input_for_termination();
  write_termination_trace(QStringLiteral("seal"), sealed);
  if (!sealed) co_return co_await abandon_termination_preparation();

  // structurePersist
  bool persisted = co_await persist_structure_for_termination();
  write_termination_trace(QStringLiteral("structurePersist"), persisted);
  if (!persisted) co_return co_await abandon_termination_preparation();

  // syncStop
  if (sync_active_ && core_) {
    auto stopped = co_await bounded(core_->sync_stop());
    if (stopped && !*stopped) {
      console("Sync-Stop beim Beenden fehlgeschlagen — " + describe((*stopped).error()));
      write_termination_trace(QStringLiteral("syncStop"), false, {{QStringLiteral("required"), true}});
      co_return co_await abandon_termination_preparation();
    }
    // A stop that does not answer in time holds nothing durable: everything
    // is written by now, and the rooms end with the process.
    if (!stopped) console("Sync-Stop beim Beenden überschritt das Zeitlimit");
    sync_active_ = false;
    live_sync_room_ids_.clear();
    sync_status.set(SyncStatus::local);
    write_termination_trace(QStringLiteral("syncStop"), true, {{QStringLiteral("required"), true}});
  } else {
    write_termination_trace(QStringLiteral("syncStop"), true, {{QStringLiteral("required"), false}});
  }
  co_return true;
}

Task<bool> AppModel::seal_body_input_for_termination() {
  const auto deadline = env_.scheduler->now() + std::chrono::seconds(10);
  for (int pass = 1;; ++pass) {
    if (env_.scheduler->now() >= deadline) {
      console("Termination-Drain überschritt 10 Sekunden (Pass " + std::to_string(pass) + ")");
      co_return false;
    }
    const uint64_t g1 = body_op_tail_.generation(), g2 = text_body_op_tail_.generation(),
                   g3 = version_store_tail_.generation();
    auto remaining = [&] {
      auto left = deadline - env_.scheduler->now();
      return left.count() > 0 ? left : std::chrono::milliseconds(0);
    };
    // A tail that hangs is not waited for past the budget.
    bool in_time = co_await runtime::within(*env_.scheduler, body_op_tail_.tail(), remaining()) &&
                   co_await runtime::within(*env_.scheduler, text_body_op_tail_.tail(), remaining()) &&
                   co_await runtime::within(*env_.scheduler, version_store_tail_.tail(), remaining());
    if (!in_time || env_.scheduler->now() >= deadline) {
      console("Termination-Drain-Tails überschritten 10 Sekunden");
      co_return false;
    }
    bool more = false;
    if (!pending_version_stores_.empty()) {
      auto batch = std::move(pending_version_stores_);
      pending_version_stores_.clear();
      auto store = store_versions_;
      auto op = version_store_tail_.enqueue([store, batch]() -> Task<bool> {
        return [](std::function<Task<bool>(std::vector<std::string>)> fn, std::vector<std::string> b) -> Task<bool> {
          if (!fn) co_return false;
          co_return co_await fn(std::move(b));
        }(store, batch);
      });
      auto stored = co_await runtime::within(*env_.scheduler, op, remaining());
      if (!stored || !*stored) co_return false;
      more = !pending_version_stores_.empty();
    }
    if (!more) {
      co_await runtime::yield_now(*env_.scheduler);
      if (g1 == body_op_tail_.generation() && g2 == text_body_op_tail_.generation() &&
          g3 == version_store_tail_.generation() && pending_version_stores_.empty()) {
        body_input_sealed_ = true;
        co_return true;
      }
    }
    if (pass == 32) {
      console("Termination-Drain überschritt 32 Pässe");
      co_return false;
    }
  }
}

Task<bool> AppModel::persist_structure_for_termination() {
  // With no vault open there is nothing to write; the gate, a locked vault
  // and the error state must not make quitting impossible.
  if (vault_state.get().kind != VaultGateKind::unlocked) co_return true;
  if (!local_extras_save_tail_.tail().valid()) co_return true;  // nothing was ever queued
  auto saved = co_await runtime::within(*env_.scheduler, local_extras_save_tail_.tail(), env_.phase_limit);
  co_return saved && *saved;
}

bool AppModel::route_identity_current(const std::shared_ptr<BodyEditorSession>& editor, const QString& page_id,
                                      uint64_t generation) const {
  return body_.registration_generation == generation && body_.edit_page_id == page_id &&
         body_.active_editor.lock() == editor;
}

Task<RouteRestoreOutcome> AppModel::restore_body_route(std::shared_ptr<BodyEditorSession> editor, QString page_id,
                                                       uint64_t generation) {
  if (!co_await runtime::within(*env_.scheduler, body_op_tail_.tail(), env_.phase_limit)) co_return RouteRestoreOutcome::failed;
  if (!route_identity_current(editor, page_id, generation)) co_return RouteRestoreOutcome::stale;
  if (!co_await runtime::within(*env_.scheduler, text_body_op_tail_.tail(), env_.phase_limit)) co_return RouteRestoreOutcome::failed;
  if (!route_identity_current(editor, page_id, generation)) co_return RouteRestoreOutcome::stale;
  const std::string page = page_id.toStdString();
  auto stateless_failed = [this](const std::string& why) {
    console("Stateless-Route nach Termination-Abbruch nicht wiederherstellbar — " + why);
    return RouteRestoreOutcome::failed;
  };
  if (sync_active_) {
    if (body_.session_id && body_.session_page_id == page_id) {
      auto persisted = co_await bounded(core_->body_session_persist(body_.session_id->toStdString()));
      if (!persisted || !*persisted) {
        console("Sevo-Route nach Termination-Abbruch nicht wiederherstellbar — " +
                (persisted ? describe((*persisted).error()) : std::string("Zeitlimit überschritten")));
        co_return RouteRestoreOutcome::failed;
      }
      if (!route_identity_current(editor, page_id, generation)) co_return RouteRestoreOutcome::stale;
      body_.route_page_id = page_id;
      co_return RouteRestoreOutcome::restored;
    }
    co_return RouteRestoreOutcome::failed;
  }
  if (body_.envelope_page_id == page_id && body_.envelope) {
    auto saved = co_await bounded(core_->save_page_doc(page, *body_.envelope));
    if (!saved || !*saved) co_return stateless_failed(saved ? describe((*saved).error()) : "Zeitlimit überschritten");
    if (!route_identity_current(editor, page_id, generation)) co_return RouteRestoreOutcome::stale;
  }
  if (body_.session_id && body_.session_page_id != page_id) {
    const QString closing = *body_.session_id;
    auto closed = co_await bounded(core_->body_session_close(closing.toStdString()));
    if (!closed || !*closed) co_return stateless_failed(closed ? describe((*closed).error()) : "Zeitlimit überschritten");
    if (!route_identity_current(editor, page_id, generation)) co_return RouteRestoreOutcome::stale;
    if (body_.session_id == closing) {
      body_.session_id.reset();
      body_.session_page_id.reset();
    }
  }
  if (body_.session_page_id == page_id) {
    if (!route_identity_current(editor, page_id, generation)) co_return RouteRestoreOutcome::stale;
    body_.route_page_id = page_id;
    co_return RouteRestoreOutcome::restored;
  }
  // A new session through the open route that the core serves today.
  const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  const std::string request = R"({"type":"rootPage","offset":0,"maxNodes":1,"maxDepth":1})";
  auto opened = co_await bounded(core_->body_session_open_stored(session.toStdString(), page, request));
  if (!opened || !*opened) co_return stateless_failed(opened ? describe((*opened).error()) : "Zeitlimit überschritten");
  if (!route_identity_current(editor, page_id, generation)) {
    auto dropped = co_await bounded(core_->body_session_close(session.toStdString()));
    (void)dropped;
    co_return RouteRestoreOutcome::stale;
  }
  body_.session_id = session;
  body_.session_page_id = page_id;
  body_.route_page_id = page_id;
  co_return RouteRestoreOutcome::restored;
}

Task<bool> AppModel::abandon_termination_preparation() {
  body_input_sealed_ = false;
  bool restored = false;
  if (core_) {
    for (int attempt = 1; attempt <= 4; ++attempt) {
      auto editor = body_.active_editor.lock();
      if (!editor || !body_.edit_page_id) {
        restored = true;
        break;
      }
      auto outcome = co_await restore_body_route(editor, *body_.edit_page_id, body_.registration_generation);
      if (outcome == RouteRestoreOutcome::restored) {
        restored = true;
        break;
      }
      if (outcome == RouteRestoreOutcome::failed) break;
    }
  } else {
    restored = !body_.active_editor.lock();
  }
  termination_page_id_.reset();
  termination_reservation_cut_.reset();
  preparing_for_termination_ = false;
  auto frozen = termination_frozen_editor_.lock();
  termination_frozen_editor_.reset();
  auto open = body_.active_editor.lock();
  if (open && body_.edit_page_id) {
    if (frozen && frozen != open) frozen->thaw_after_termination_cancel(false);
    open->thaw_after_termination_cancel(restored);
  } else if (frozen) {
    frozen->thaw_after_termination_cancel(false);
  }
  body_editor_lifecycle_revision.set(body_editor_lifecycle_revision.get() + 1);
  if (!restored) console("Editor bleibt nach Termination-Abbruch read-only — Route nicht wiederhergestellt");
  co_return false;
}

}  // namespace morva::app::model

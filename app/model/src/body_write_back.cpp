// The open page's body on its way to the encrypted store: the debounced
// save and the barrier before a read of the stored body.
#include "morva/app/model/app_model.h"

namespace morva::app::model {

using bindings::describe;

bool AppModel::on_session_route(const QString& page_id) const {
  return body_.session_id && body_.session_page_id == page_id;
}

bool AppModel::on_stateless_route(const QString& page_id) const {
  return body_.envelope_page_id == page_id && body_.envelope.has_value();
}

Task<CoreResult<std::string>> AppModel::persist_session_body(QString session_id, QString page_id) {
  auto persisted = co_await core_->body_session_persist(session_id.toStdString());
  if (persisted) {
    body_.envelope = *persisted;
    body_.envelope_page_id = page_id;
    if (body_.dirty_page_id == page_id) body_.dirty_page_id.reset();
  }
  co_return persisted;
}

void AppModel::schedule_body_save(QString page_id) {
  // A new change restarts the wait; a save whose wait is over runs to its
  // end.
  body_save_.schedule(kBodySavePause, [this, page_id] {
    runtime::spawn(run_body_save(page_id, body_save_.generation()));
  });
}

Task<void> AppModel::run_body_save(QString page_id, uint64_t generation) {
  if (!core_) co_return;
  if (body_op_tail_.tail().valid()) {
    auto tail = body_op_tail_.tail();
    co_await tail;
    if (!body_save_.is_current(generation)) co_return;
  }
  auto op = text_body_op_tail_.enqueue([this, page_id]() -> Task<bool> {
    return [](AppModel* m, QString p) -> Task<bool> {
      co_await m->save_open_body_now(p);
      co_return true;
    }(this, page_id);
  });
  co_await op;
}

Task<void> AppModel::save_open_body_now(QString page_id) {
  if (!core_ || body_.edit_page_id != page_id) co_return;
  if (on_session_route(page_id)) {
    // A failed persist keeps the page dirty; the next save, a read barrier
    // or the quit drain writes it again.
    co_await persist_session_body(*body_.session_id, page_id);
  } else if (on_stateless_route(page_id)) {
    auto saved = co_await core_->save_page_doc(page_id.toStdString(), *body_.envelope);
    if (!saved) {
      console("Body-Save fehlgeschlagen — " + describe(saved.error()));
      co_return;
    }
    if (body_.dirty_page_id == page_id) body_.dirty_page_id.reset();
  }
}

Task<bool> AppModel::body_read_barrier(QString page_id) {
  if (!core_ || body_.edit_page_id != page_id) co_return false;
  if (on_session_route(page_id)) {
    if (body_.dirty_page_id != page_id) co_return true;
    auto persisted = co_await persist_session_body(*body_.session_id, page_id);
    if (!persisted) {
      console("Body-Read-Barrier fehlgeschlagen — " + describe(persisted.error()));
      co_return false;
    }
    co_return true;
  }
  if (on_stateless_route(page_id)) {
    auto saved = co_await core_->save_page_doc(page_id.toStdString(), *body_.envelope);
    if (!saved) {
      console("Body-Read-Barrier fehlgeschlagen — " + describe(saved.error()));
      co_return false;
    }
    co_return true;
  }
  co_return true;
}

Task<bool> AppModel::flush_body_for_read(QString page_id) {
  auto op = text_body_op_tail_.enqueue([this, page_id]() -> Task<bool> { return body_read_barrier(page_id); });
  co_return co_await op;
}

}  // namespace morva::app::model

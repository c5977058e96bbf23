#include "morva/app/model/quit_handshake.h"

#include "morva/app/model/app_model.h"

namespace morva::app::model {

QuitHandshake::QuitHandshake(AppModel* model, std::function<void(bool)> reply)
    : model_(model), reply_(std::move(reply)) {}

QuitHandshake::Answer QuitHandshake::request_quit() {
  if (!model_) return Answer::now;
  if (draining_) return Answer::later;  // the running drain answers this request too
  draining_ = true;
  const uint64_t attempt = ++attempt_;
  model_->begin_termination_trace();
  runtime::spawn([](QuitHandshake* self, AppModel* model, uint64_t id, std::shared_ptr<bool> alive) -> Task<void> {
    bool passed = co_await model->prepare_for_application_termination();
    if (!*alive || id != self->attempt_) co_return;  // a stale completion
    self->draining_ = false;
    model->write_termination_trace(QStringLiteral("reply"), passed);
    model->clear_termination_trace();
    self->reply_(passed);
  }(this, model_, attempt, alive_));
  return Answer::later;
}

}  // namespace morva::app::model

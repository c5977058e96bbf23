#include "morva/app/model/quit_handshake.h"

#include <QUuid>

#include <cstdio>

#include "morva/app/model/app_model.h"

namespace morva::app::model {

QuitHandshake::QuitHandshake(std::function<void(bool)> reply) : reply_(std::move(reply)) {
  error_line_ = [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
}

AppModel* QuitHandshake::resolved_model() {
  if (model_) return model_;
  if (!fallback_model_) return nullptr;
  if (!reported_fallback_) {
    reported_fallback_ = true;
    error_line_("MORVA_TERMINATION_FALLBACK model=headless-boot\n");
  }
  return fallback_model_;
}

QuitHandshake::Answer QuitHandshake::request_quit() {
  if (attempt_id_) return Answer::later;  // the running drain answers this request too
  AppModel* model = resolved_model();
  if (!model) return Answer::now;
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  attempt_id_ = id;
  model->begin_termination_trace();
  runtime::spawn([](QuitHandshake* self, AppModel* model, QString id, std::shared_ptr<bool> alive) -> Task<void> {
    bool passed = co_await model->prepare_for_application_termination();
    if (!*alive) co_return;
    self->finish(id, passed, model);
  }(this, model, id, alive_));
  return Answer::later;
}

void QuitHandshake::finish(const QString& id, bool passed, AppModel* model) {
  if (attempt_id_ != id) return;  // a stale completion
  attempt_id_.reset();
  model->write_termination_trace(QStringLiteral("reply"), passed);
  model->clear_termination_trace();
  reply_(passed);
}

}  // namespace morva::app::model

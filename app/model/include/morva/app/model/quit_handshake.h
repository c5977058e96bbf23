#pragma once
// The answer to a request to quit (the Quit command, closing the last
// window, SIGTERM): the application does not end at once but lets the model
// drain its pending work, then ends or stays open with the drain's verdict.
// Requests that arrive while a drain runs share its one answer.
//
// The model to drain is the one a shown window handed over; before any
// window has appeared, the fallback model given at start-up is drained
// instead, and one "MORVA_TERMINATION_FALLBACK model=headless-boot" line
// says so.
//
// Thread rule: main thread only.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morva::app::model {

class AppModel;

class QuitHandshake {
 public:
  enum class Answer { now, later };

  // `reply` gets the verdict of each drain (true: end the process).
  explicit QuitHandshake(std::function<void(bool)> reply);

  // The model of a shown window; none when its window is gone.
  void set_model(AppModel* model) { model_ = model; }
  void set_fallback_model(AppModel* model) { fallback_model_ = model; }
  // Where the fallback line goes (standard error by default).
  void set_error_line(std::function<void(const std::string&)> fn) { error_line_ = std::move(fn); }

  // Starts a drain unless one runs; the reply follows when it ends. Without
  // any model the application ends at once.
  Answer request_quit();
  bool draining() const { return attempt_id_.has_value(); }
  // The id of the running attempt: a lower-case UUID of 36 characters.
  const std::optional<QString>& attempt_id() const { return attempt_id_; }

 private:
  AppModel* resolved_model();
  void finish(const QString& id, bool passed, AppModel* model);

  std::function<void(bool)> reply_;
  AppModel* model_ = nullptr;
  AppModel* fallback_model_ = nullptr;
  std::function<void(const std::string&)> error_line_;
  bool reported_fallback_ = false;
  std::optional<QString> attempt_id_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace morva::app::model

#pragma once
// The answer to a request to quit (the Quit command, closing the last
// window, SIGTERM): the application does not end at once but lets the model
// drain its pending work, then ends or stays open with the drain's verdict.
// Requests that arrive while a drain runs share its one answer.
//
// Thread rule: main thread only.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace morva::app::model {

class AppModel;

class QuitHandshake {
 public:
  enum class Answer { now, later };

  // `model` may be none (the application then ends at once); `reply` gets
  // the verdict of each drain (true: end the process).
  QuitHandshake(AppModel* model, std::function<void(bool)> reply);

  // Starts a drain unless one runs; the reply follows when it ends.
  Answer request_quit();
  bool draining() const { return draining_; }

 private:
  AppModel* model_;
  std::function<void(bool)> reply_;
  bool draining_ = false;
  uint64_t attempt_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace morva::app::model

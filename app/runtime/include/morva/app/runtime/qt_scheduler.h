#pragma once
// The Scheduler of the running application: work and timers run on the
// thread of the Qt event loop that owns the scheduler (the GUI thread).
// post(), post_after() and cancel_timer() are safe from any thread.
#include <QElapsedTimer>
#include <QObject>

#include <map>
#include <mutex>

#include "morva/app/runtime/scheduler.h"

class QTimer;

namespace morva::app::runtime {

class QtScheduler final : public Scheduler {
 public:
  // Work runs on the thread of `context` (usually the application object).
  explicit QtScheduler(QObject* context);
  ~QtScheduler() override;

  void post(std::function<void()> fn) override;
  TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;
  std::chrono::milliseconds now() const override;

 private:
  void fire(TimerId id);

  QObject* context_;
  QElapsedTimer clock_;
  std::mutex mu_;
  TimerId next_ = 1;                                        // guarded by mu_
  std::map<TimerId, std::function<void()>> timers_;         // guarded by mu_
  std::map<TimerId, QTimer*> qt_timers_;                    // GUI thread only
};

}  // namespace morva::app::runtime

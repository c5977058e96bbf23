#include "morva/app/runtime/qt_scheduler.h"

#include <QMetaObject>
#include <QTimer>

namespace morva::app::runtime {

QtScheduler::QtScheduler(QObject* context) : context_(context) { clock_.start(); }

QtScheduler::~QtScheduler() {
  for (auto& [id, t] : qt_timers_) delete t;
}

void QtScheduler::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

bindings::Executor::TimerId QtScheduler::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  TimerId id;
  {
    std::lock_guard<std::mutex> g(mu_);
    id = next_++;
    timers_.emplace(id, std::move(fn));
  }
  // The QTimer must live on the GUI thread; create it there.
  QMetaObject::invokeMethod(
      context_,
      [this, id, delay] {
        {
          std::lock_guard<std::mutex> g(mu_);
          if (!timers_.count(id)) return;  // cancelled before it was armed
        }
        auto* t = new QTimer();
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, context_, [this, id] { fire(id); });
        qt_timers_[id] = t;
        t->start(static_cast<int>(std::max<int64_t>(0, delay.count())));
      },
      Qt::QueuedConnection);
  return id;
}

void QtScheduler::cancel_timer(TimerId id) {
  std::lock_guard<std::mutex> g(mu_);
  timers_.erase(id);
}

void QtScheduler::fire(TimerId id) {
  if (auto it = qt_timers_.find(id); it != qt_timers_.end()) {
    it->second->deleteLater();
    qt_timers_.erase(it);
  }
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    fn = std::move(it->second);
    timers_.erase(it);
  }
  fn();
}

std::chrono::milliseconds QtScheduler::now() const { return std::chrono::milliseconds(clock_.elapsed()); }

}  // namespace morva::app::runtime

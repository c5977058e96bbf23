#include "morva/app/model/lifecycle_log.h"

#include <QLoggingCategory>

#include <mutex>

namespace morva::app::model {

namespace {
Q_LOGGING_CATEGORY(lifecycle, "lifecycle")

std::mutex sink_mu;
std::function<void(LifecycleEvent, LifecycleOutcome)>& sink() {
  static std::function<void(LifecycleEvent, LifecycleOutcome)> s;
  return s;
}
}  // namespace

std::string_view event_word(LifecycleEvent e) {
  switch (e) {
    case LifecycleEvent::appLaunch: return "appLaunch";
    case LifecycleEvent::vaultOpen: return "vaultOpen";
    case LifecycleEvent::vaultBackup: return "vaultBackup";
    case LifecycleEvent::vaultRestore: return "vaultRestore";
    case LifecycleEvent::supportDirectoryMigration: return "supportDirectoryMigration";
  }
  return "";
}

std::string_view outcome_word(LifecycleOutcome o) {
  switch (o) {
    case LifecycleOutcome::started: return "started";
    case LifecycleOutcome::succeeded: return "succeeded";
    case LifecycleOutcome::rejected: return "rejected";
    case LifecycleOutcome::failed: return "failed";
  }
  return "";
}

void record_lifecycle(LifecycleEvent e, LifecycleOutcome o) {
  auto ev = event_word(e);
  auto out = outcome_word(o);
  if (o == LifecycleOutcome::failed) {
    qCCritical(lifecycle, "event=%.*s outcome=%.*s", int(ev.size()), ev.data(), int(out.size()), out.data());
  } else {
    qCInfo(lifecycle, "event=%.*s outcome=%.*s", int(ev.size()), ev.data(), int(out.size()), out.data());
  }
  std::lock_guard<std::mutex> g(sink_mu);
  if (sink()) sink()(e, o);
}

void set_lifecycle_sink(std::function<void(LifecycleEvent, LifecycleOutcome)> s) {
  std::lock_guard<std::mutex> g(sink_mu);
  sink() = std::move(s);
}

}  // namespace morva::app::model

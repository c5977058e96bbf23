#pragma once
// One log line per milestone of the application's life: "event=<event>
// outcome=<outcome>", at error level for a failure and info level
// otherwise, in the logging category "lifecycle". The lines carry no user
// data. Safe from any thread.
#include <functional>
#include <string_view>

namespace morva::app::model {

enum class LifecycleEvent { appLaunch, vaultOpen, vaultBackup, vaultRestore, supportDirectoryMigration };
enum class LifecycleOutcome { started, succeeded, rejected, failed };

std::string_view event_word(LifecycleEvent e);
std::string_view outcome_word(LifecycleOutcome o);

void record_lifecycle(LifecycleEvent e, LifecycleOutcome o);

// Tests observe the records; the sink runs in addition to the log line.
// Pass an empty function to remove it.
void set_lifecycle_sink(std::function<void(LifecycleEvent, LifecycleOutcome)> sink);

}  // namespace morva::app::model

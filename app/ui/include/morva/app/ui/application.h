#pragma once
// The running application: the scheduler on the Qt event loop, the core
// loaded from its shared library, the one model with the shell state and
// history that all windows share, the windows, and the quit handshake that
// every way of quitting goes through (the Quit command, closing the last
// window, SIGTERM).
#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "morva/app/bindings/core_library.h"
#include "morva/app/model/app_model.h"
#include "morva/app/model/quit_handshake.h"
#include "morva/app/model/shell_state.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/runtime/qt_scheduler.h"
#include "morva/app/ui/main_window.h"

namespace morva::app::ui {

class Application {
 public:
  // `core` may be none (the library could not be loaded): the model then
  // shows the gate's open failure.
  Application(QApplication& qt, std::shared_ptr<bindings::CoreLibrary> core, model::UserDefaults& defaults);
  ~Application();

  model::AppModel& model() { return *model_; }
  model::ShellState& shell() { return shell_; }
  model::HistoryNav& history() { return history_; }
  // The first window.
  MainWindow& window() { return *windows_.front(); }
  const std::vector<std::unique_ptr<MainWindow>>& windows() const { return windows_; }
  // Opens and shows one more window over the same model.
  MainWindow& open_window();
  model::QuitHandshake& handshake() { return *handshake_; }
  runtime::QtScheduler& scheduler() { return *scheduler_; }
  void request_quit();
  // SIGTERM asks to quit through the handshake, like the Quit command.
  void install_sigterm_handler();

 private:
  std::unique_ptr<MainWindow> make_window();
  void window_closed(QWidget* w);

  QApplication& qt_;
  std::unique_ptr<runtime::QtScheduler> scheduler_;
  std::shared_ptr<bindings::ThreadPoolExecutor> background_;
  std::unique_ptr<model::AppModel> model_;
  model::ShellState shell_;
  model::HistoryNav history_;
  std::optional<model::AppSelection> last_selection_;
  std::unique_ptr<model::QuitHandshake> handshake_;
  std::vector<std::unique_ptr<MainWindow>> windows_;
};

// The core library of this installation: MORVA_CORE_LIBRARY, else
// "libmorva_core.so" beside the executable, else the one of the build.
std::string core_library_path();

}  // namespace morva::app::ui

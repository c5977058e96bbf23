#pragma once
// The running application: the scheduler on the Qt event loop, the core
// loaded from its shared library, the model, the main window and the quit
// handshake that every way of quitting goes through (the Quit command,
// closing the window, SIGTERM).
#include <QApplication>

#include <memory>
#include <string>

#include "morva/app/bindings/core_library.h"
#include "morva/app/model/app_model.h"
#include "morva/app/model/quit_handshake.h"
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
  MainWindow& window() { return *window_; }
  runtime::QtScheduler& scheduler() { return *scheduler_; }
  void request_quit();
  // SIGTERM asks to quit through the handshake, like the Quit command.
  void install_sigterm_handler();

 private:
  QApplication& qt_;
  std::unique_ptr<runtime::QtScheduler> scheduler_;
  std::shared_ptr<bindings::ThreadPoolExecutor> background_;
  std::unique_ptr<model::AppModel> model_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<model::QuitHandshake> handshake_;
};

// The core library of this installation: MORVA_CORE_LIBRARY, else
// "libmorva_core.so" beside the executable, else the one of the build.
std::string core_library_path();

}  // namespace morva::app::ui

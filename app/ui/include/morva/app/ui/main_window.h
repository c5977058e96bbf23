#pragma once
// The main window: the vault gate until the vault is open, then the
// workspace; the application's menu commands with their enabled states.
// Closing the window asks to quit (the drain runs first).
#include <QMainWindow>

#include <functional>

#include "morva/app/model/app_model.h"

class QAction;
class QLabel;
class QStackedWidget;

namespace morva::app::ui {

class VaultGateWidget;

class MainWindow final : public QMainWindow {
 public:
  // `request_quit` starts the quit handshake.
  MainWindow(model::AppModel& model, std::function<void()> request_quit, QWidget* parent = nullptr);

  VaultGateWidget* gate() const { return gate_; }
  // Shows the gate or the workspace, and sets the commands' enabled states.
  void refresh();
  // Allows the window to close for real (after the drain said yes).
  void allow_close() { closing_allowed_ = true; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  model::AppModel& model_;
  std::function<void()> request_quit_;
  bool closing_allowed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QStackedWidget* stack_;
  VaultGateWidget* gate_;
  QWidget* workspace_;
  QLabel* workspace_label_;
  QAction* updates_;
  QAction* lock_;
  std::vector<QAction*> need_unlocked_;
};

}  // namespace morva::app::ui

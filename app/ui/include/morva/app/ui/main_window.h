#pragma once
// A window of the application: the vault gate until the vault is open, then
// the workspace; the menu commands with their shortcuts and enabled states.
// Every window works on the same model, shell state and history. Closing
// the last window asks to quit (the drain runs first).
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "morva/app/model/app_model.h"
#include "morva/app/model/shell_state.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStackedWidget;

namespace morva::app::ui {

class MenuLocalizer;
class VaultGateWidget;

// What all windows share, owned by the application.
struct WindowServices {
  model::ShellState* shell = nullptr;
  model::HistoryNav* history = nullptr;
  std::function<void()> request_quit;
  std::function<void()> open_window;
  // The other windows asked to close or to come to the front.
  std::function<std::vector<QWidget*>()> windows;
  // Creates a page (under a parent page) and focuses its title; none while
  // the application cannot create pages.
  std::function<void(std::optional<QString> parent)> create_page;
  // A window was shown (its model now answers quit requests) or is gone.
  std::function<void()> window_shown;
  std::function<void(QWidget*)> window_closed;
};

class MainWindow final : public QMainWindow {
 public:
  MainWindow(model::AppModel& model, WindowServices services, QWidget* parent = nullptr);
  ~MainWindow() override;

  VaultGateWidget* gate() const { return gate_; }
  MenuLocalizer& menu_localizer() { return *localizer_; }
  // Shows the gate or the workspace, and sets the commands' enabled states
  // and check marks.
  void refresh();
  // Allows the window to close for real (after the drain said yes).
  void allow_close() { closing_allowed_ = true; }
  // The command with this object name (tests and the accessibility tree).
  QAction* command(const QString& name) const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  // An own command: its label key, retitled when the language changes.
  QAction* add_command(QMenu* menu, const char* name, const char* key, QKeySequence shortcut = {});
  QAction* add_standard(QMenu* menu, const char* selector, QKeySequence shortcut = {});
  void build_menus();
  void retitle_commands();
  void rebuild_notebook_menu();
  void step_history(bool back);
  void edit_focus(const char* slot);

  model::AppModel& model_;
  WindowServices services_;
  bool closing_allowed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QStackedWidget* stack_;
  VaultGateWidget* gate_;
  QWidget* workspace_;
  QLabel* workspace_label_;
  MenuLocalizer* localizer_;
  struct Titled {
    QPointer<QAction> action;
    QString key;
  };
  std::vector<Titled> titled_;
  QMenu* notebooks_menu_ = nullptr;
  std::vector<std::pair<QAction*, model::AppTheme>> theme_items_;
};

}  // namespace morva::app::ui

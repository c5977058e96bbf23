#include "morva/app/ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "morva/app/model/l10n.h"
#include "morva/app/ui/vault_gate_widget.h"

namespace morva::app::ui {

using model::AppSelection;
using model::SelectionKind;
using model::tr_key;
using model::VaultGateKind;
using runtime::Task;

MainWindow::MainWindow(model::AppModel& model, std::function<void()> request_quit, QWidget* parent)
    : QMainWindow(parent), model_(model), request_quit_(std::move(request_quit)) {
  setObjectName(QStringLiteral("morva-main"));
  setWindowTitle(QStringLiteral("Ardune"));
  resize(1240, 800);
  setMinimumSize(900, 560);

  stack_ = new QStackedWidget(this);
  gate_ = new VaultGateWidget(model_, stack_);
  workspace_ = new QWidget(stack_);
  workspace_->setObjectName(QStringLiteral("morva.workspace"));
  auto* w = new QVBoxLayout(workspace_);
  w->setAlignment(Qt::AlignCenter);
  workspace_label_ = new QLabel(workspace_);
  workspace_label_->setAlignment(Qt::AlignCenter);
  auto* lock_button = new QPushButton(tr_key(QStringLiteral("app.lockVault")), workspace_);
  lock_button->setObjectName(QStringLiteral("morva.workspace.lock"));
  w->addWidget(workspace_label_);
  w->addWidget(lock_button, 0, Qt::AlignCenter);
  stack_->addWidget(gate_);
  stack_->addWidget(workspace_);
  setCentralWidget(stack_);

  auto do_lock = [this] {
    runtime::spawn([](model::AppModel* m) -> Task<void> { co_await m->lock_vault(); }(&model_));
  };
  connect(lock_button, &QPushButton::clicked, this, do_lock);

  // The application menu.
  QMenu* app = menuBar()->addMenu(QStringLiteral("Ardune"));
  updates_ = app->addAction(tr_key(QStringLiteral("menu.checkForUpdates")));
  updates_->setEnabled(false);  // no updater exists on this platform
  app->addSeparator();
  QAction* notebook_settings = app->addAction(tr_key(QStringLiteral("app.notebookSettings")));
  notebook_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  connect(notebook_settings, &QAction::triggered, this, [this] { model_.settings_section.set(QStringLiteral("notebook")); });
  QAction* user_settings = app->addAction(tr_key(QStringLiteral("app.userSettings")));
  user_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma));
  connect(user_settings, &QAction::triggered, this, [this] { model_.settings_section.set(QStringLiteral("devices")); });
  app->addSeparator();
  lock_ = app->addAction(tr_key(QStringLiteral("app.lockVault")));
  connect(lock_, &QAction::triggered, this, do_lock);
  need_unlocked_.push_back(lock_);
  app->addSeparator();
  QAction* quit = app->addAction(model::L10n::shared().format(QStringLiteral("menu.quit"), {QStringLiteral("Ardune")}));
  quit->setObjectName(QStringLiteral("morva.quit"));
  quit->setShortcut(QKeySequence::Quit);
  quit->setMenuRole(QAction::QuitRole);
  connect(quit, &QAction::triggered, this, [this] { request_quit_(); });

  // The workspace menu.
  QMenu* workspace = menuBar()->addMenu(tr_key(QStringLiteral("app.workspace")));
  struct Entry {
    const char* key;
    int number;
    SelectionKind kind;
  };
  for (const Entry& e : {Entry{"app.openTasks", 1, SelectionKind::tasks}, Entry{"model.viewType.calendar", 2, SelectionKind::calendar},
                         Entry{"app.openDatabase", 3, SelectionKind::databasesOverview},
                         Entry{"menu.files", 4, SelectionKind::files}, Entry{"menu.notifications", 5, SelectionKind::notifications}}) {
    QAction* a = workspace->addAction(tr_key(QString::fromLatin1(e.key)));
    a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + e.number)));
    const SelectionKind kind = e.kind;
    connect(a, &QAction::triggered, this, [this, kind] { model_.set_selection(AppSelection{kind, {}}); });
    need_unlocked_.push_back(a);
  }

  model_.vault_state.observe([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) refresh();
  });
  refresh();
}

void MainWindow::refresh() {
  const bool unlocked = model_.vault_state.get().kind == VaultGateKind::unlocked;
  stack_->setCurrentWidget(unlocked ? workspace_ : static_cast<QWidget*>(gate_));
  for (QAction* a : need_unlocked_) a->setEnabled(unlocked);
  const auto& s = model_.structure();
  workspace_label_->setText(QStringLiteral("%1 · %2 / %3")
                                .arg(QStringLiteral("Ardune"))
                                .arg(s.notebooks.size())
                                .arg(s.pages.size()));
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (closing_allowed_) {
    e->accept();
    return;
  }
  // Closing the window is a quit request: the drain decides.
  e->ignore();
  request_quit_();
}

}  // namespace morva::app::ui

#include "morva/app/ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "morva/app/model/l10n.h"
#include "morva/app/ui/menu_localizer.h"
#include "morva/app/ui/vault_gate_widget.h"

namespace morva::app::ui {

using model::AppSelection;
using model::AppTheme;
using model::L10n;
using model::SelectionKind;
using model::tr_key;
using model::VaultGateKind;
using runtime::Task;

namespace {

constexpr int64_t kMinScale = 1, kMaxScale = 5, kResetScale = 3;

int64_t clamp_scale(int64_t v) { return std::clamp(v, kMinScale, kMaxScale); }

}  // namespace

MainWindow::MainWindow(model::AppModel& model, WindowServices services, QWidget* parent)
    : QMainWindow(parent), model_(model), services_(std::move(services)) {
  setObjectName(QStringLiteral("morva-main"));
  setWindowTitle(QString::fromLatin1(MenuLocalizer::kApplicationName));
  setAttribute(Qt::WA_DeleteOnClose, false);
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
  connect(lock_button, &QPushButton::clicked, this, [this] {
    runtime::spawn([](model::AppModel* m) -> Task<void> { co_await m->lock_vault(); }(&model_));
  });

  build_menus();
  localizer_ = new MenuLocalizer([this] { return menuBar(); }, this);
  localizer_->install();

  auto on_change = [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) refresh();
  };
  model_.vault_state.observe(on_change);
  model_.selection.observe(on_change);
  model_.appearance.observe(on_change);
  model_.observe_active_notebook_id(on_change);
  model_.structure_revision.observe(on_change);
  services_.history->can_go_back.observe(on_change);
  services_.history->can_go_forward.observe(on_change);
  L10n::shared().on_language_changed([self = QPointer<MainWindow>(this), lock_button] {
    if (!self) return;
    self->retitle_commands();
    lock_button->setText(tr_key(QStringLiteral("app.lockVault")));
  });
  refresh();
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::add_command(QMenu* menu, const char* name, const char* key, QKeySequence shortcut) {
  QAction* a = menu->addAction(tr_key(QString::fromLatin1(key)));
  a->setObjectName(QString::fromLatin1(name));
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  titled_.push_back({a, QString::fromLatin1(key)});
  return a;
}

QAction* MainWindow::add_standard(QMenu* menu, const char* selector, QKeySequence shortcut) {
  // Standard items are titled by the menu localiser from their selector.
  QAction* a = menu->addAction(QString::fromLatin1(selector));
  a->setObjectName(QString::fromLatin1(selector));
  MenuLocalizer::set_selector(a, selector);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  return a;
}

void MainWindow::build_menus() {
  auto set_section = [this](const char* section) {
    return [this, section] { model_.settings_section.set(QString::fromLatin1(section)); };
  };
  auto& shell = *services_.shell;

  // The application menu.
  QMenu* app = menuBar()->addMenu(QString::fromLatin1(MenuLocalizer::kApplicationName));
  QAction* updates = add_command(app, "menu.checkForUpdates", "menu.checkForUpdates");
  updates->setEnabled(false);  // no updater exists on this platform
  app->addSeparator();
  connect(add_command(app, "app.notebookSettings", "app.notebookSettings", QKeySequence(Qt::CTRL | Qt::Key_Comma)),
          &QAction::triggered, this, set_section("notebook"));
  connect(add_command(app, "app.userSettings", "app.userSettings", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma)),
          &QAction::triggered, this, set_section("devices"));
  app->addSeparator();
  connect(add_command(app, "app.lockVault", "app.lockVault"), &QAction::triggered, this, [this] {
    runtime::spawn([](model::AppModel* m) -> Task<void> { co_await m->lock_vault(); }(&model_));
  });
  app->addSeparator();
  QAction* quit = add_standard(app, "terminate:", QKeySequence::Quit);
  quit->setMenuRole(QAction::QuitRole);
  connect(quit, &QAction::triggered, this, [this] { services_.request_quit(); });

  // File: new items, import and trash, closing the window.
  QMenu* file = menuBar()->addMenu(QString());
  connect(add_command(file, "app.newPage", "app.newPage", QKeySequence(Qt::CTRL | Qt::Key_N)), &QAction::triggered,
          this, [this] {
            if (services_.create_page) services_.create_page(std::nullopt);
          });
  connect(add_command(file, "menu.newSubpage", "menu.newSubpage", QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_N)),
          &QAction::triggered, this, [this] {
            const auto& s = model_.selection.get();
            if (!s || s->kind != SelectionKind::page) return;
            if (services_.create_page) services_.create_page(s->id);
          });
  connect(add_command(file, "menu.newDatabase", "menu.newDatabase", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)),
          &QAction::triggered, this, [&shell] { shell.database_create_open.set(true); });
  connect(add_command(file, "menu.newSmartFolder", "menu.newSmartFolder"), &QAction::triggered, this,
          [&shell] { shell.smart_folder_editing.set(model::SmartFolderEditing::creating); });
  file->addSeparator();
  connect(add_command(file, "menu.newWindow", "menu.newWindow", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
          &QAction::triggered, this, [this] {
            if (services_.open_window) services_.open_window();
          });
  file->addSeparator();
  connect(add_command(file, "menu.import", "menu.import"), &QAction::triggered, this, set_section("importer"));
  connect(add_command(file, "menu.trash", "menu.trash"), &QAction::triggered, this, set_section("trash"));
  file->addSeparator();
  connect(add_standard(file, "performClose:", QKeySequence::Close), &QAction::triggered, this, [this] { close(); });

  // Edit: the standard text commands, on whatever field has the focus.
  QMenu* edit = menuBar()->addMenu(QString());
  connect(add_standard(edit, "undo:", QKeySequence::Undo), &QAction::triggered, this, [this] { edit_focus("undo"); });
  connect(add_standard(edit, "redo:", QKeySequence::Redo), &QAction::triggered, this, [this] { edit_focus("redo"); });
  edit->addSeparator();
  connect(add_standard(edit, "cut:", QKeySequence::Cut), &QAction::triggered, this, [this] { edit_focus("cut"); });
  connect(add_standard(edit, "copy:", QKeySequence::Copy), &QAction::triggered, this, [this] { edit_focus("copy"); });
  connect(add_standard(edit, "paste:", QKeySequence::Paste), &QAction::triggered, this, [this] { edit_focus("paste"); });
  connect(add_standard(edit, "delete:"), &QAction::triggered, this, [this] { edit_focus("del"); });
  connect(add_standard(edit, "selectAll:", QKeySequence::SelectAll), &QAction::triggered, this,
          [this] { edit_focus("selectAll"); });

  // View: the sidebar, the interface zoom and the appearance.
  QMenu* view = menuBar()->addMenu(QString());
  QAction* sidebar = add_standard(view, "toggleSidebar:", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S));
  connect(sidebar, &QAction::triggered, this, [&shell] { shell.sidebar_visible.set(!shell.sidebar_visible.get()); });
  view->addSeparator();
  auto zoom = [this](auto next) {
    return [this, next] { model_.set_interface_scale(next(model_.appearance.get().interface_scale)); };
  };
  connect(add_command(view, "menu.zoomIn", "menu.zoomIn", QKeySequence::ZoomIn), &QAction::triggered, this,
          zoom([](int64_t s) { return clamp_scale(s + 1); }));
  connect(add_command(view, "menu.zoomOut", "menu.zoomOut", QKeySequence::ZoomOut), &QAction::triggered, this,
          zoom([](int64_t s) { return clamp_scale(s - 1); }));
  connect(add_command(view, "menu.zoomReset", "menu.zoomReset", QKeySequence(Qt::CTRL | Qt::Key_0)),
          &QAction::triggered, this, zoom([](int64_t) { return kResetScale; }));
  view->addSeparator();
  QMenu* appearance = view->addMenu(tr_key(QStringLiteral("settings.appearance.title")));
  appearance->menuAction()->setObjectName(QStringLiteral("settings.appearance.title"));
  titled_.push_back({appearance->menuAction(), QStringLiteral("settings.appearance.title")});
  for (auto [theme, key] : {std::pair{AppTheme::system, "model.theme.system"}, std::pair{AppTheme::light, "model.theme.light"},
                            std::pair{AppTheme::dark, "model.theme.dark"}}) {
    QAction* item = add_command(appearance, key, key);
    item->setCheckable(true);
    // Choosing the checked item applies it again; the check mark follows
    // the model, not the click.
    const AppTheme chosen = theme;
    connect(item, &QAction::triggered, this, [this, chosen] {
      model_.set_theme(chosen);
      refresh();
    });
    theme_items_.emplace_back(item, theme);
  }
  view->addSeparator();
  connect(add_standard(view, "toggleFullScreen:", QKeySequence::FullScreen), &QAction::triggered, this,
          [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });

  // Workspace.
  QMenu* workspace = menuBar()->addMenu(tr_key(QStringLiteral("app.workspace")));
  workspace->menuAction()->setObjectName(QStringLiteral("app.workspace"));
  titled_.push_back({workspace->menuAction(), QStringLiteral("app.workspace")});
  notebooks_menu_ = workspace->addMenu(tr_key(QStringLiteral("menu.notebooks")));
  notebooks_menu_->menuAction()->setObjectName(QStringLiteral("menu.notebooks"));
  titled_.push_back({notebooks_menu_->menuAction(), QStringLiteral("menu.notebooks")});
  connect(notebooks_menu_, &QMenu::aboutToShow, this, [this] { rebuild_notebook_menu(); });
  workspace->addSeparator();
  struct Screen {
    const char* key;
    int number;
    SelectionKind kind;
  };
  for (const Screen& e : {Screen{"app.openTasks", 1, SelectionKind::tasks}, Screen{"model.viewType.calendar", 2, SelectionKind::calendar},
                          Screen{"app.openDatabase", 3, SelectionKind::databasesOverview},
                          Screen{"menu.files", 4, SelectionKind::files},
                          Screen{"menu.notifications", 5, SelectionKind::notifications}}) {
    QAction* a = add_command(workspace, e.key, e.key, QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + e.number)));
    const SelectionKind kind = e.kind;
    connect(a, &QAction::triggered, this, [this, kind] { model_.set_selection(AppSelection{kind, {}}); });
  }
  workspace->addSeparator();
  connect(add_command(workspace, "app.search", "app.search", QKeySequence(Qt::CTRL | Qt::Key_K)), &QAction::triggered,
          this, [&shell] { shell.palette_open.set(true); });
  connect(add_command(workspace, "app.acceptInvite", "app.acceptInvite", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)),
          &QAction::triggered, this, [&shell] { shell.accept_invite_open.set(true); });
  workspace->addSeparator();
  connect(add_command(workspace, "common.back", "common.back", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)),
          &QAction::triggered, this, [this] { step_history(true); });
  connect(add_command(workspace, "app.forward", "app.forward", QKeySequence(Qt::CTRL | Qt::Key_BracketRight)),
          &QAction::triggered, this, [this] { step_history(false); });

  // Window.
  QMenu* window = menuBar()->addMenu(QString());
  connect(add_standard(window, "performMiniaturize:", QKeySequence(Qt::CTRL | Qt::Key_M)), &QAction::triggered, this,
          [this] { showMinimized(); });
  connect(add_standard(window, "performZoom:"), &QAction::triggered, this,
          [this] { isMaximized() ? showNormal() : showMaximized(); });
  window->addSeparator();
  connect(add_standard(window, "arrangeInFront:"), &QAction::triggered, this, [this] {
    if (!services_.windows) return;
    for (QWidget* w : services_.windows()) w->raise();
    activateWindow();
  });
}

void MainWindow::retitle_commands() {
  for (const Titled& t : titled_) {
    if (t.action && !t.key.isEmpty()) t.action->setText(tr_key(t.key));
  }
}

void MainWindow::rebuild_notebook_menu() {
  notebooks_menu_->clear();
  const model::Notebook* active = model_.active_notebook();
  for (const model::Notebook& n : model_.notebooks()) {
    // Notebook names are the user's own and are not localised.
    QAction* item = notebooks_menu_->addAction(QString::fromStdString(n.name));
    item->setCheckable(true);
    item->setChecked(active && active->id == n.id);
    const QString id = QString::fromStdString(n.id);
    connect(item, &QAction::triggered, this, [this, id] {
      model_.activate_notebook(id);
      refresh();
    });
  }
}

void MainWindow::step_history(bool back) {
  auto& history = *services_.history;
  const auto current = model_.selection.get();
  auto entry = back ? history.step_back(current) : history.step_forward(current);
  if (!entry) return;
  model_.set_selection(*entry);
}

void MainWindow::edit_focus(const char* slot) {
  QWidget* w = QApplication::focusWidget();
  if (!w || !isAncestorOf(w)) return;
  if (qstrcmp(slot, "del") == 0) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      line->del();
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
      text->textCursor().removeSelectedText();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      plain->textCursor().removeSelectedText();
    }
    return;
  }
  const QByteArray signature = QByteArray(slot) + "()";
  if (w->metaObject()->indexOfMethod(signature.constData()) >= 0) QMetaObject::invokeMethod(w, slot);
}

QAction* MainWindow::command(const QString& name) const {
  for (QAction* a : menuBar()->findChildren<QAction*>()) {
    if (a->objectName() == name) return a;
  }
  for (QAction* a : findChildren<QAction*>()) {
    if (a->objectName() == name) return a;
  }
  return nullptr;
}

void MainWindow::refresh() {
  const bool unlocked = model_.vault_state.get().kind == VaultGateKind::unlocked;
  stack_->setCurrentWidget(unlocked ? workspace_ : static_cast<QWidget*>(gate_));
  const auto& selection = model_.selection.get();
  const int64_t scale = model_.appearance.get().interface_scale;
  const bool page_selected = selection && selection->kind == SelectionKind::page;
  auto enable = [this](const char* name, bool on) {
    if (QAction* a = command(QString::fromLatin1(name))) a->setEnabled(on);
  };
  for (const char* name : {"app.newPage", "menu.newDatabase", "menu.newSmartFolder", "menu.import", "menu.trash",
                           "app.openTasks", "model.viewType.calendar", "app.openDatabase", "menu.files",
                           "menu.notifications", "app.search", "app.acceptInvite", "app.lockVault",
                           "settings.appearance.title"}) {
    enable(name, unlocked);
  }
  enable("menu.newSubpage", unlocked && page_selected);
  enable("menu.zoomIn", unlocked && scale <= 4);
  enable("menu.zoomOut", unlocked && scale >= 2);
  enable("menu.zoomReset", unlocked && scale != kResetScale);
  enable("menu.notebooks", unlocked && !model_.notebooks().empty());
  enable("common.back", unlocked && services_.history->can_go_back.get());
  enable("app.forward", unlocked && services_.history->can_go_forward.get());
  for (auto& [item, theme] : theme_items_) item->setChecked(model_.appearance.get().theme == theme);
  rebuild_notebook_menu();

  const auto& s = model_.structure();
  workspace_label_->setText(QStringLiteral("%1 · %2 / %3")
                                .arg(QString::fromLatin1(MenuLocalizer::kApplicationName))
                                .arg(s.notebooks.size())
                                .arg(s.pages.size()));
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (services_.window_shown) services_.window_shown();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (closing_allowed_) {
    e->accept();
    return;
  }
  // Another window stays: only this one closes. The last window's close is
  // a quit request, and the drain decides.
  const std::vector<QWidget*> open = services_.windows ? services_.windows() : std::vector<QWidget*>{};
  const bool others = std::any_of(open.begin(), open.end(), [this](QWidget* w) { return w != this; });
  if (others) {
    e->accept();
    if (services_.window_closed) services_.window_closed(this);
    return;
  }
  e->ignore();
  services_.request_quit();
}

}  // namespace morva::app::ui

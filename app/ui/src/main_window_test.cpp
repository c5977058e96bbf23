// The window's commands (enabled states, zoom, theme, history, windows) and
// the menu localiser, offscreen, over a model with a scripted core.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <cstdlib>

#include "morva/app/model/l10n.h"
#include "morva/app/ui/main_window.h"
#include "morva/app/ui/menu_localizer.h"
#include "testing/model_fixture.h"

namespace morva::app::ui {
namespace {

using model::AppLanguage;
using model::AppSelection;
using model::AppTheme;
using model::L10n;
using model::SelectionKind;

QApplication& qt() {
  static int argc = 1;
  static char name[] = "main_window_test";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

constexpr char kSnapshot[] =
    R"({"notebooks":[{"id":"nb1","name":"A","createdAt":0,"updatedAt":0},)"
    R"({"id":"nb2","name":"B","createdAt":0,"updatedAt":0}],)"
    R"("pages":[{"id":"p1","sortKey":"a","title":"P","notebookId":"nb1","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0},)"
    R"({"id":"q1","sortKey":"a","title":"Q","notebookId":"nb2","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0}]})";

struct Shell : model::testing::ModelFixture {
  explicit Shell(const char* status = "unlocked") {
    qt();
    L10n::shared().set_language(AppLanguage::en);
    core->text["vault_status"] = status;
    core->text["structure_snapshot"] = kSnapshot;
    build();
    settle();
    // Selection changes become history steps, as the application wires it.
    last = model->selection.get();
    model->selection.observe([this] {
      history.record(last);
      last = model->selection.get();
    });
    window = make();
  }
  ~Shell() {
    extra.clear();
    window.reset();
    core->release_hangs();
    settle();
    model.reset();
  }
  std::unique_ptr<MainWindow> make() {
    WindowServices s;
    s.shell = &shell;
    s.history = &history;
    s.request_quit = [this] { ++quit_requests; };
    s.open_window = [this] { extra.push_back(make()); };
    s.windows = [this] {
      std::vector<QWidget*> open{window.get()};
      for (auto& w : extra) open.push_back(w.get());
      return open;
    };
    s.create_page = [this](std::optional<QString> parent) { created.push_back(parent); };
    s.window_closed = [this](QWidget* w) {
      for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it->get() != w) continue;
        it->release()->deleteLater();  // inside its own close event
        extra.erase(it);
        return;
      }
    };
    return std::make_unique<MainWindow>(*model, std::move(s));
  }
  QAction* cmd(const char* name) {
    QAction* a = window->command(QString::fromLatin1(name));
    EXPECT_TRUE(a) << name;
    return a;
  }
  bool enabled(const char* name) { return cmd(name) && cmd(name)->isEnabled(); }

  model::ShellState shell;
  model::HistoryNav history;
  std::optional<AppSelection> last;
  std::unique_ptr<MainWindow> window;
  std::vector<std::unique_ptr<MainWindow>> extra;
  std::vector<std::optional<QString>> created;
  int quit_requests = 0;
};

TEST(MainWindowCommandsTest, WhileTheGateShowsOnlyTheAlwaysCommandsAreEnabled) {
  Shell f("locked");
  for (const char* name : {"app.notebookSettings", "app.userSettings", "menu.newWindow", "terminate:", "copy:"}) {
    EXPECT_TRUE(f.enabled(name)) << name;
  }
  for (const char* name : {"menu.checkForUpdates", "app.newPage", "menu.newSubpage", "menu.newDatabase",
                           "menu.newSmartFolder", "menu.import", "menu.trash", "menu.zoomIn", "menu.zoomOut",
                           "settings.appearance.title", "menu.notebooks", "app.openTasks", "menu.notifications",
                           "app.search", "app.acceptInvite", "common.back", "app.forward"}) {
    EXPECT_FALSE(f.enabled(name)) << name;
  }
}

TEST(MainWindowCommandsTest, ZoomStepsClampAndEachEndDisablesItsCommand) {
  Shell f;
  struct Case {
    int64_t scale;
    bool in, out, reset;
  };
  for (const Case& c : {Case{5, false, true, true}, Case{1, true, false, true}, Case{3, true, true, false},
                        Case{7, false, true, true}}) {
    f.model->set_interface_scale(c.scale);
    EXPECT_EQ(f.enabled("menu.zoomIn"), c.in) << c.scale;
    EXPECT_EQ(f.enabled("menu.zoomOut"), c.out) << c.scale;
    EXPECT_EQ(f.enabled("menu.zoomReset"), c.reset) << c.scale;
  }
  // A scale outside the range (assigned by a caller) is clamped by a step.
  f.cmd("menu.zoomOut")->trigger();
  EXPECT_EQ(f.model->appearance.get().interface_scale, 5);
  f.cmd("menu.zoomReset")->trigger();
  EXPECT_EQ(f.model->appearance.get().interface_scale, 3);
  f.cmd("menu.zoomIn")->trigger();
  EXPECT_EQ(f.model->appearance.get().interface_scale, 4);
  EXPECT_EQ(f.defaults.string(QStringLiteral("morva.uiScale.nb-default")), QStringLiteral("4"));
}

TEST(MainWindowCommandsTest, ThemeItemsFollowTheModelAndApplyAgainWhenChosenTwice) {
  Shell f;
  QAction* dark = f.cmd("model.theme.dark");
  dark->trigger();
  EXPECT_EQ(f.model->appearance.get().theme, AppTheme::dark);
  EXPECT_TRUE(dark->isChecked());
  EXPECT_FALSE(f.cmd("model.theme.system")->isChecked());
  f.defaults.remove(QStringLiteral("morva.theme.nb-default"));
  dark->trigger();  // the checked item: still dark, saved again
  EXPECT_TRUE(dark->isChecked());
  EXPECT_EQ(f.defaults.string(QStringLiteral("morva.theme.nb-default")), QStringLiteral("dark"));
}

TEST(MainWindowCommandsTest, NewItemsNeedTheRightSelectionAndRaiseShellFlags) {
  Shell f;
  f.model->set_selection(AppSelection{SelectionKind::databasesOverview, {}});
  EXPECT_FALSE(f.enabled("menu.newSubpage"));
  f.model->set_selection(AppSelection{SelectionKind::page, QStringLiteral("p1")});
  EXPECT_TRUE(f.enabled("menu.newSubpage"));
  f.cmd("menu.newSubpage")->trigger();
  f.cmd("app.newPage")->trigger();
  EXPECT_EQ(f.created, (std::vector<std::optional<QString>>{QStringLiteral("p1"), std::nullopt}));
  f.cmd("menu.newDatabase")->trigger();
  f.cmd("app.search")->trigger();
  EXPECT_TRUE(f.shell.database_create_open.get());
  EXPECT_TRUE(f.shell.palette_open.get());
  f.cmd("menu.trash")->trigger();
  EXPECT_EQ(f.model->settings_section.get(), QStringLiteral("trash"));
}

TEST(MainWindowCommandsTest, BackAndForwardWalkTheSelectionHistory) {
  Shell f;
  EXPECT_FALSE(f.enabled("common.back"));
  const auto before = f.model->selection.get();
  f.cmd("app.openTasks")->trigger();
  f.cmd("model.viewType.calendar")->trigger();
  ASSERT_TRUE(f.enabled("common.back"));
  f.cmd("common.back")->trigger();
  EXPECT_EQ(f.model->selection.get(), (AppSelection{SelectionKind::tasks, {}}));
  EXPECT_TRUE(f.enabled("app.forward"));
  f.cmd("common.back")->trigger();
  EXPECT_EQ(f.model->selection.get(), before);
  f.cmd("app.forward")->trigger();
  f.cmd("app.forward")->trigger();
  EXPECT_EQ(f.model->selection.get(), (AppSelection{SelectionKind::calendar, {}}));
  EXPECT_FALSE(f.enabled("app.forward"));
}

TEST(MainWindowCommandsTest, TheNotebookMenuChecksTheActiveNotebookAndActivatesOnChoice) {
  Shell f;
  QMenu* menu = f.cmd("menu.notebooks")->menu();
  ASSERT_TRUE(menu);
  emit menu->aboutToShow();
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  menu->actions()[1]->trigger();
  EXPECT_EQ(f.model->active_notebook_id(), QStringLiteral("nb2"));
  EXPECT_EQ(f.model->selection.get(), (AppSelection{SelectionKind::page, QStringLiteral("q1")}));
  emit menu->aboutToShow();
  EXPECT_TRUE(menu->actions()[1]->isChecked());
}

TEST(MainWindowCommandsTest, ASecondWindowSharesTheModelAndOnlyTheLastCloseAsksToQuit) {
  Shell f;
  f.cmd("menu.newWindow")->trigger();
  ASSERT_EQ(f.extra.size(), 1u);
  f.extra[0]->command(QStringLiteral("app.openTasks"))->trigger();
  EXPECT_EQ(f.model->selection.get(), (AppSelection{SelectionKind::tasks, {}}));
  EXPECT_TRUE(f.enabled("common.back")) << "one history for every window";
  MainWindow* second = f.extra[0].get();
  second->show();
  EXPECT_TRUE(second->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(f.extra.empty());
  EXPECT_EQ(f.quit_requests, 0);
  f.window->show();
  EXPECT_FALSE(f.window->close());
  EXPECT_EQ(f.quit_requests, 1);
}

// ---- the menu localiser ----

struct Localised : Shell {
  QMenuBar* bar() { return window->menuBar(); }
  QString top_title(int i) { return bar()->actions()[i]->text(); }
};

TEST(MenuLocalizerTest, StandardItemsAndMenusReadInTheInterfaceLanguage) {
  Localised f;
  MenuLocalizer& loc = f.window->menu_localizer();
  EXPECT_FALSE(loc.needs_reapply());
  EXPECT_EQ(f.cmd("terminate:")->text(), QStringLiteral("Quit Ardune"));
  EXPECT_EQ(f.cmd("copy:")->text(), QStringLiteral("Copy"));
  EXPECT_EQ(f.top_title(0), QStringLiteral("Ardune"));
  EXPECT_EQ(f.top_title(1), QStringLiteral("File"));
  EXPECT_EQ(f.top_title(2), QStringLiteral("Edit"));
  EXPECT_EQ(f.top_title(3), QStringLiteral("View"));
  EXPECT_EQ(f.top_title(5), QStringLiteral("Window"));

  L10n::shared().set_language(AppLanguage::de);
  EXPECT_TRUE(loc.needs_reapply());
  loc.refresh_if_needed();
  EXPECT_EQ(f.cmd("terminate:")->text(), QStringLiteral("Ardune beenden"));
  EXPECT_EQ(f.top_title(2), QStringLiteral("Bearbeiten"));
  EXPECT_EQ(f.cmd("app.newPage")->text(), L10n::shared().string(QStringLiteral("app.newPage")))
      << "own commands follow the language through their window";
  L10n::shared().set_language(AppLanguage::en);
}

TEST(MenuLocalizerTest, AChangedMenuIsLocalisedAgainAndTheCheckIsOtherwiseQuiet) {
  Localised f;
  MenuLocalizer& loc = f.window->menu_localizer();
  const int applied = loc.applied_count();
  loc.refresh_if_needed();
  EXPECT_EQ(loc.applied_count(), applied) << "nothing changed, nothing applied";

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"a retitled item", [&] { f.cmd("copy:")->setText(QStringLiteral("copy")); }},
      {"a retitled menu", [&] { f.bar()->actions()[2]->setText(QStringLiteral("x")); }},
      {"an item added to a menu", [&] { f.bar()->actions()[2]->menu()->addAction(QStringLiteral("more")); }},
      {"a new menu", [&] { f.bar()->addMenu(QStringLiteral("Extra")); }},
  };
  for (const Change& c : changes) {
    c.make();
    EXPECT_TRUE(loc.needs_reapply()) << c.what;
    loc.refresh_if_needed();
    EXPECT_FALSE(loc.needs_reapply()) << c.what;
  }
  EXPECT_EQ(f.cmd("copy:")->text(), QStringLiteral("Copy"));
  EXPECT_EQ(f.top_title(2), QStringLiteral("Edit"));
  EXPECT_EQ(f.bar()->actions().last()->text(), QStringLiteral("Extra")) << "a menu of no known kind keeps its title";
}

TEST(MenuLocalizerTest, ServicesItemsStayAndUnknownKeysShowThemselves) {
  qt();
  L10n::shared().set_language(AppLanguage::en);
  QMenuBar bar;
  QMenu* app = bar.addMenu(QStringLiteral("app"));
  QMenu* services = app->addMenu(QStringLiteral("services"));
  services->setProperty(MenuLocalizer::kServicesProperty, true);
  QAction* inside = services->addAction(QStringLiteral("keep me"));
  MenuLocalizer::set_selector(inside, "copy:");
  QAction* dictation = app->addAction(QStringLiteral("d"));
  MenuLocalizer::set_selector(dictation, "startDictation:");
  MenuLocalizer loc([&bar] { return &bar; }, nullptr);
  loc.apply();
  EXPECT_EQ(inside->text(), QStringLiteral("keep me"));
  EXPECT_EQ(services->menuAction()->text(), L10n::shared().string(QStringLiteral("menu.services")));
  // No table holds this key: the key itself is the title.
  EXPECT_EQ(dictation->text(), QStringLiteral("menu.startDictation"));

  MenuLocalizer none([] { return static_cast<QMenuBar*>(nullptr); }, nullptr);
  none.apply();
  EXPECT_FALSE(none.needs_reapply());
}

}  // namespace
}  // namespace morva::app::ui

#include "morva/app/ui/menu_localizer.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>

#include <map>
#include <set>

#include "morva/app/model/l10n.h"

namespace morva::app::ui {

namespace {

using model::L10n;

const std::map<QString, QString>& selector_keys() {
  static const std::map<QString, QString> keys = {
      {QStringLiteral("orderFrontStandardAboutPanel:"), QStringLiteral("menu.about")},
      {QStringLiteral("hide:"), QStringLiteral("menu.hideApp")},
      {QStringLiteral("hideOtherApplications:"), QStringLiteral("menu.hideOthers")},
      {QStringLiteral("unhideAllApplications:"), QStringLiteral("menu.showAll")},
      {QStringLiteral("terminate:"), QStringLiteral("menu.quit")},
      {QStringLiteral("undo:"), QStringLiteral("common.undo")},
      {QStringLiteral("redo:"), QStringLiteral("common.redo")},
      {QStringLiteral("cut:"), QStringLiteral("common.cut")},
      {QStringLiteral("copy:"), QStringLiteral("common.copy")},
      {QStringLiteral("paste:"), QStringLiteral("common.paste")},
      {QStringLiteral("pasteAsPlainText:"), QStringLiteral("menu.pasteMatchStyle")},
      {QStringLiteral("delete:"), QStringLiteral("common.delete")},
      {QStringLiteral("selectAll:"), QStringLiteral("menu.selectAll")},
      {QStringLiteral("startDictation:"), QStringLiteral("menu.startDictation")},
      {QStringLiteral("orderFrontCharacterPalette:"), QStringLiteral("menu.emojiSymbols")},
      {QStringLiteral("performClose:"), QStringLiteral("common.close")},
      {QStringLiteral("closeAll:"), QStringLiteral("menu.closeAll")},
      {QStringLiteral("toggleSidebar:"), QStringLiteral("menu.toggleSidebar")},
      {QStringLiteral("toggleFullScreen:"), QStringLiteral("menu.fullScreen")},
      {QStringLiteral("toggleTabBar:"), QStringLiteral("menu.showTabBar")},
      {QStringLiteral("toggleTabOverview:"), QStringLiteral("menu.showAllTabs")},
      {QStringLiteral("performMiniaturize:"), QStringLiteral("menu.minimize")},
      {QStringLiteral("performZoom:"), QStringLiteral("menu.zoomWindow")},
      {QStringLiteral("arrangeInFront:"), QStringLiteral("menu.bringAllToFront")},
      {QStringLiteral("showHelp:"), QStringLiteral("menu.appHelp")},
  };
  return keys;
}

// Keys whose text takes the application name as its argument.
bool takes_app_name(const QString& key) {
  static const std::set<QString> keys = {QStringLiteral("menu.about"), QStringLiteral("menu.hideApp"),
                                         QStringLiteral("menu.quit"), QStringLiteral("menu.appHelp")};
  return keys.count(key) > 0;
}

QString selector_of(const QAction* a) { return a->property(MenuLocalizer::kSelectorProperty).toString(); }

int sub_item_count(const QAction* a) { return a->menu() ? static_cast<int>(a->menu()->actions().size()) : -1; }

}  // namespace

MenuLocalizer::MenuLocalizer(std::function<QMenuBar*()> main_menu, QObject* parent)
    : QObject(parent), main_menu_(std::move(main_menu)) {}

void MenuLocalizer::set_selector(QAction* action, const char* selector) {
  action->setProperty(kSelectorProperty, QString::fromLatin1(selector));
}

std::optional<QString> MenuLocalizer::selector_key(const QString& selector) {
  auto it = selector_keys().find(selector);
  if (it == selector_keys().end()) return std::nullopt;
  return it->second;
}

void MenuLocalizer::install() {
  if (installed_) {
    apply();
    return;
  }
  installed_ = true;
  // The event loop's "about to wait" is the one moment every change of the
  // menu or the language has been made and nothing is drawn yet.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { refresh_if_needed(); });
  }
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) refresh_if_needed();
    });
  }
  apply();
}

void MenuLocalizer::refresh_if_needed() {
  if (needs_reapply()) apply();
}

void MenuLocalizer::apply() {
  QMenuBar* bar = main_menu_ ? main_menu_() : nullptr;
  if (!bar) return;
  ++applied_count_;
  applied_items_.clear();
  const QList<QAction*> top = bar->actions();
  if (!top.isEmpty()) top.front()->setText(QString::fromLatin1(kApplicationName));
  for (QAction* item : top) {
    if (!item->menu()) continue;
    if (auto key = top_level_menu_key(item->menu())) item->setText(L10n::shared().string(*key));
  }
  localize_items(top);
  last_menu_ = bar;
  last_language_ = L10n::shared().language();
  top_level_snapshot_.clear();
  for (QAction* item : top) top_level_snapshot_.push_back({item, item->text(), sub_item_count(item)});
}

void MenuLocalizer::localize_items(const QList<QAction*>& items) {
  const L10n& l10n = L10n::shared();
  for (QAction* item : items) {
    const QString selector = selector_of(item);
    std::optional<QString> title;
    if (auto key = selector.isEmpty() ? std::nullopt : selector_key(selector)) {
      title = takes_app_name(*key) ? l10n.format(*key, {QString::fromLatin1(kApplicationName)}) : l10n.string(*key);
    } else if (item->menu()) {
      if (auto sub = submenu_key(item->menu())) title = l10n.string(*sub);
    }
    if (title) {
      item->setText(*title);
      applied_items_.push_back({item, item->text(), -1});
    }
    if (item->menu() && !item->menu()->property(kServicesProperty).toBool()) localize_items(item->menu()->actions());
  }
}

std::optional<QString> MenuLocalizer::top_level_menu_key(const QMenu* menu) {
  std::set<QString> selectors;
  for (const QAction* a : menu->actions()) selectors.insert(selector_of(a));
  auto has = [&](const char* s) { return selectors.count(QString::fromLatin1(s)) > 0; };
  if (has("showHelp:")) return QStringLiteral("menu.help");
  if (has("paste:")) return QStringLiteral("menu.edit");
  if (has("performClose:")) return QStringLiteral("menu.file");
  if (has("performMiniaturize:") || has("arrangeInFront:")) return QStringLiteral("menu.window");
  if (has("toggleFullScreen:") || has("toggleTabBar:") || has("toggleSidebar:")) return QStringLiteral("menu.view");
  return std::nullopt;
}

std::optional<QString> MenuLocalizer::submenu_key(const QMenu* menu) {
  if (menu->property(kServicesProperty).toBool()) return QStringLiteral("menu.services");
  for (const QAction* a : menu->actions()) {
    const QString s = selector_of(a);
    if (s == QStringLiteral("showWritingTools:")) return QStringLiteral("menu.writingTools");
  }
  for (const QAction* a : menu->actions()) {
    if (selector_of(a).startsWith(QStringLiteral("_handleInsertFrom"))) return QStringLiteral("menu.autoFill");
  }
  return std::nullopt;
}

bool MenuLocalizer::needs_reapply() const {
  QMenuBar* bar = main_menu_ ? main_menu_() : nullptr;
  if (!bar) return false;
  if (!last_language_ || *last_language_ != L10n::shared().language()) return true;
  if (!last_menu_ || last_menu_ != bar) return true;
  const QList<QAction*> top = bar->actions();
  if (static_cast<size_t>(top.size()) != top_level_snapshot_.size()) return true;
  for (size_t i = 0; i < top_level_snapshot_.size(); ++i) {
    const Applied& seen = top_level_snapshot_[i];
    QAction* now = top[static_cast<qsizetype>(i)];
    if (!seen.item || seen.item != now || seen.title != now->text() || seen.sub_item_count != sub_item_count(now)) {
      return true;
    }
  }
  for (const Applied& a : applied_items_) {
    if (!a.item || a.item->text() != a.title) return true;
  }
  return false;
}

}  // namespace morva::app::ui

#pragma once
// Keeps the standard items of a window's menu bar (Quit, Undo, Copy, Close,
// Minimise, the Edit/View/Window menus, ...) in the interface language,
// which may differ from the system's. Items are known by their "selector",
// an action property naming what the item does; the application's own
// commands carry none and are titled by their window.
//
// A cheap check runs each time the event loop is about to wait: it compares
// item identities, counts and titles with what the last pass left, and
// retitles everything only when something changed (another language, a
// rebuilt or retitled menu).
//
// Thread rule: main thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "morva/app/model/types/localizer.h"

class QAction;
class QMenu;
class QMenuBar;

namespace morva::app::ui {

class MenuLocalizer final : public QObject {
 public:
  // The property that names an action's selector ("copy:", "terminate:").
  static constexpr char kSelectorProperty[] = "morva.selector";
  // Marks the services menu, whose items are never retitled.
  static constexpr char kServicesProperty[] = "morva.servicesMenu";
  static constexpr char kApplicationName[] = "Ardune";

  // `main_menu` answers the menu bar to keep localised (none: nothing to do).
  MenuLocalizer(std::function<QMenuBar*()> main_menu, QObject* parent);

  // Idempotent: hooks the check to the event loop, then applies.
  void install();
  void apply();
  void refresh_if_needed();
  bool needs_reapply() const;
  int applied_count() const { return applied_count_; }

  // The localisation key of a selector; none for other actions.
  static std::optional<QString> selector_key(const QString& selector);
  static void set_selector(QAction* action, const char* selector);

 private:
  struct Applied {
    QPointer<QAction> item;
    QString title;
    int sub_item_count = -1;
  };
  void localize_items(const QList<QAction*>& items);
  static std::optional<QString> top_level_menu_key(const QMenu* menu);
  static std::optional<QString> submenu_key(const QMenu* menu);

  std::function<QMenuBar*()> main_menu_;
  bool installed_ = false;
  QPointer<QMenuBar> last_menu_;
  std::optional<model::AppLanguage> last_language_;
  std::vector<Applied> top_level_snapshot_;
  std::vector<Applied> applied_items_;
  int applied_count_ = 0;
};

}  // namespace morva::app::ui

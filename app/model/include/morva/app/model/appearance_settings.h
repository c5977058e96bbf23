#pragma once
// The appearance and panel settings, kept in the user defaults per notebook
// (base key, ".", the active notebook's id or "nb-default"), so that
// switching notebooks switches appearance; the panel width is global.
#include <QString>

#include <optional>

#include "morva/app/model/appearance.h"
#include "morva/app/model/user_defaults.h"

namespace morva::app::model {

enum class SidebarCalendarPlacement : uint8_t { top, bottom };
enum class SidebarCalendarView : uint8_t { month, week };

struct AppearanceSettings {
  AppTheme theme = AppTheme::system;
  PreviewBackgroundTint background_tint = PreviewBackgroundTint::zinc;
  PreviewAccentTint accent_tint = PreviewAccentTint::blue;
  int64_t interface_scale = 3;  // 1 to 5 when stored; not clamped on assignment
  std::optional<int64_t> storage_limit_bytes;  // none: no limit
  // The notes-list panel configuration as its JSON text; its fields are
  // read by the panel's own code.
  QString panel_notes_config = default_notes_config();
  bool sidebar_calendar_visible = false;
  SidebarCalendarPlacement sidebar_calendar_placement = SidebarCalendarPlacement::top;
  SidebarCalendarView sidebar_calendar_view = SidebarCalendarView::month;
  bool sidebar_smart_folders_visible = false;

  static QString default_notes_config();
  friend bool operator==(const AppearanceSettings&, const AppearanceSettings&) = default;
};

inline constexpr char kPanelWidthKey[] = "morva.panel.width";
inline constexpr double kDefaultPanelWidth = 320.0;

// The per-notebook key of a base key.
QString notebook_settings_key(const QString& base, const std::optional<QString>& active_notebook_id);

// Reads every setting for the notebook: the per-notebook key, else the bare
// base key, else a legacy key; stored values that do not parse fall back to
// the tints found in the local extras, then to the defaults. Never fails.
AppearanceSettings load_appearance_settings(const UserDefaults& defaults,
                                            const std::optional<QString>& active_notebook_id,
                                            const std::optional<QString>& legacy_background_tint,
                                            const std::optional<QString>& legacy_accent_tint);
// Writes all ten per-notebook entries.
void save_appearance_settings(UserDefaults& defaults, const std::optional<QString>& active_notebook_id,
                              const AppearanceSettings& settings);

// A decimal signed integer ("+4", "-3"), none for anything else.
std::optional<int64_t> parse_decimal_i64(const QString& text);
// None for "unlimited", an unreadable text or a value below 1.
std::optional<int64_t> parse_storage_limit(const std::optional<QString>& text);

}  // namespace morva::app::model

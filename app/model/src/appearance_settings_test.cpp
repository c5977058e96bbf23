#include "morva/app/model/appearance_settings.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

const std::optional<QString> kNb = QStringLiteral("nb1");

AppearanceSettings load(const MemoryDefaults& d, std::optional<QString> legacy_bg = {},
                        std::optional<QString> legacy_accent = {}) {
  return load_appearance_settings(d, kNb, legacy_bg, legacy_accent);
}

TEST(AppearanceSettings, DefaultsAndKeyLookupOrder) {
  MemoryDefaults d;
  EXPECT_EQ(load(d), AppearanceSettings{});
  // The legacy theme key, then the bare key, then the notebook's own key win.
  d.set("morva.appearance.theme", QJsonValue("dark"));
  EXPECT_EQ(load(d).theme, AppTheme::dark);
  d.set("morva.theme", QJsonValue("light"));
  EXPECT_EQ(load(d).theme, AppTheme::light);
  d.set("morva.theme.nb1", QJsonValue("system"));
  EXPECT_EQ(load(d).theme, AppTheme::system);
  EXPECT_EQ(load_appearance_settings(d, std::nullopt, {}, {}).theme, AppTheme::light) << "nb-default falls to bare";
  EXPECT_EQ(notebook_settings_key("morva.theme", std::nullopt), "morva.theme.nb-default");
}

TEST(AppearanceSettings, StoredValuesFallBack) {
  struct Case {
    const char* key;
    const char* stored;
    std::function<bool(const AppearanceSettings&)> check;
  };
  const Case cases[] = {
      {"morva.accentTint", "graphite", [](auto& s) { return s.accent_tint == PreviewAccentTint::slate; }},
      {"morva.accentTint", "nope", [](auto& s) { return s.accent_tint == PreviewAccentTint::blue; }},
      {"morva.backgroundTint", "teal", [](auto& s) { return s.background_tint == PreviewBackgroundTint::zinc; }},
      {"morva.uiScale", "9", [](auto& s) { return s.interface_scale == 5; }},
      {"morva.uiScale", "0", [](auto& s) { return s.interface_scale == 1; }},
      {"morva.uiScale", "-3", [](auto& s) { return s.interface_scale == 1; }},
      {"morva.uiScale", "+4", [](auto& s) { return s.interface_scale == 4; }},
      {"morva.uiScale", "+-4", [](auto& s) { return s.interface_scale == 3; }},
      {"morva.uiScale", "abc", [](auto& s) { return s.interface_scale == 3; }},
      {"morva.uiScale", "", [](auto& s) { return s.interface_scale == 3; }},
      {"morva.storageLimit", "0", [](auto& s) { return !s.storage_limit_bytes; }},
      {"morva.storageLimit", "-5", [](auto& s) { return !s.storage_limit_bytes; }},
      {"morva.storageLimit", "12ab", [](auto& s) { return !s.storage_limit_bytes; }},
      {"morva.storageLimit", "1048576", [](auto& s) { return s.storage_limit_bytes == 1048576; }},
      {"morva.sidebar.calendar", "true", [](auto& s) { return !s.sidebar_calendar_visible; }},
      {"morva.sidebar.calendar", "1", [](auto& s) { return s.sidebar_calendar_visible; }},
      {"morva.sidebar.calendar.placement", "Bottom",
       [](auto& s) { return s.sidebar_calendar_placement == SidebarCalendarPlacement::top; }},
      {"morva.sidebar.calendar.view", "week", [](auto& s) { return s.sidebar_calendar_view == SidebarCalendarView::week; }},
      {"morva.panel.notes", "[1]",
       [](auto& s) { return s.panel_notes_config == AppearanceSettings::default_notes_config(); }},
  };
  for (const auto& c : cases) {
    MemoryDefaults d;
    d.set(QString::fromLatin1(c.key) + ".nb1", QJsonValue(QString::fromLatin1(c.stored)));
    EXPECT_TRUE(c.check(load(d))) << c.key << " = " << c.stored;
  }
  MemoryDefaults d;
  d.set("morva.backgroundTint.nb1", QJsonValue("teal"));
  EXPECT_EQ(load(d, QStringLiteral("stone")).background_tint, PreviewBackgroundTint::stone);
  EXPECT_EQ(load(d, {}, QStringLiteral("graphite")).accent_tint, PreviewAccentTint::slate);
}

TEST(AppearanceSettings, SaveWritesAllTenPerNotebookEntries) {
  MemoryDefaults d;
  d.set("morva.accentTint.nb1", QJsonValue("graphite"));
  d.set("morva.appearance.theme", QJsonValue("dark"));
  auto s = load(d);
  s.interface_scale = 7;
  s.storage_limit_bytes = 1048576;
  save_appearance_settings(d, kNb, s);
  EXPECT_EQ(d.string("morva.accentTint.nb1"), "slate");
  EXPECT_EQ(d.string("morva.theme.nb1"), "dark");
  EXPECT_EQ(d.string("morva.appearance.theme"), "dark") << "the legacy key stays";
  EXPECT_EQ(d.string("morva.uiScale.nb1"), "5");
  EXPECT_EQ(d.string("morva.storageLimit.nb1"), "1048576");
  EXPECT_EQ(d.string("morva.sidebar.smartFolders.nb1"), "0");
  int per_notebook = 0;
  for (const auto& k : d.keys()) per_notebook += k.endsWith(".nb1") ? 1 : 0;
  EXPECT_EQ(per_notebook, 10);
  auto again = load(d);
  s.interface_scale = 5;
  EXPECT_EQ(again, s);
}

}  // namespace
}  // namespace morva::app::model

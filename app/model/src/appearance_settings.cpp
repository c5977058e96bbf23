#include "morva/app/model/appearance_settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>

namespace morva::app::model {

namespace {

// The settings lookup: per-notebook key, bare base key, legacy key.
std::optional<QString> setting(const UserDefaults& d, const char* base, const std::optional<QString>& notebook,
                               const char* legacy = nullptr) {
  const QString key = QString::fromLatin1(base);
  if (auto v = d.string(notebook_settings_key(key, notebook))) return v;
  if (auto v = d.string(key)) return v;
  if (legacy) return d.string(QString::fromLatin1(legacy));
  return std::nullopt;
}

template <class E>
std::optional<E> named(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return json::enum_from<E>(text->toStdString());
}

// "graphite" was the name of today's slate.
std::optional<PreviewAccentTint> accent_named(const std::optional<QString>& text) {
  if (text == QStringLiteral("graphite")) return PreviewAccentTint::slate;
  return named<PreviewAccentTint>(text);
}

QString raw(auto e) { return QString::fromUtf8(json::name_of(e).data(), static_cast<qsizetype>(json::name_of(e).size())); }

}  // namespace

QString AppearanceSettings::default_notes_config() {
  return QStringLiteral(R"({"sort":"updated","grouping":"dateBuckets","snippetLines":1,"showPinned":true,"showDate":true})");
}

QString notebook_settings_key(const QString& base, const std::optional<QString>& active_notebook_id) {
  return base + QLatin1Char('.') + active_notebook_id.value_or(QStringLiteral("nb-default"));
}

std::optional<int64_t> parse_decimal_i64(const QString& text) {
  std::string s = text.toStdString();
  std::string_view v = s;
  const bool plus = !v.empty() && v.front() == '+';
  if (plus) v.remove_prefix(1);
  if (v.empty() || v.front() == '+' || (plus && v.front() == '-')) return std::nullopt;
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out, 10);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

std::optional<int64_t> parse_storage_limit(const std::optional<QString>& text) {
  if (!text || *text == QStringLiteral("unlimited")) return std::nullopt;
  auto v = parse_decimal_i64(*text);
  if (!v || *v < 1) return std::nullopt;
  return v;
}

AppearanceSettings load_appearance_settings(const UserDefaults& d, const std::optional<QString>& nb,
                                            const std::optional<QString>& legacy_background,
                                            const std::optional<QString>& legacy_accent) {
  AppearanceSettings s;
  s.theme = named<AppTheme>(setting(d, "morva.theme", nb, "morva.appearance.theme")).value_or(AppTheme::system);
  s.background_tint = named<PreviewBackgroundTint>(setting(d, "morva.backgroundTint", nb))
                          .value_or(named<PreviewBackgroundTint>(legacy_background).value_or(PreviewBackgroundTint::zinc));
  s.accent_tint = accent_named(setting(d, "morva.accentTint", nb))
                      .value_or(accent_named(legacy_accent).value_or(PreviewAccentTint::blue));
  {
    auto text = setting(d, "morva.uiScale", nb);
    auto scale = text && !text->isEmpty() ? parse_decimal_i64(*text) : std::nullopt;
    s.interface_scale = std::clamp<int64_t>(scale.value_or(3), 1, 5);
  }
  s.storage_limit_bytes = parse_storage_limit(setting(d, "morva.storageLimit", nb));
  if (auto text = setting(d, "morva.panel.notes", nb)) {
    // Only an object can be a configuration; the panel reads its fields.
    const auto doc = QJsonDocument::fromJson(text->toUtf8());
    if (doc.isObject()) s.panel_notes_config = *text;
  }
  s.sidebar_calendar_visible = setting(d, "morva.sidebar.calendar", nb) == QStringLiteral("1");
  s.sidebar_calendar_placement = setting(d, "morva.sidebar.calendar.placement", nb) == QStringLiteral("bottom")
                                     ? SidebarCalendarPlacement::bottom
                                     : SidebarCalendarPlacement::top;
  s.sidebar_calendar_view = setting(d, "morva.sidebar.calendar.view", nb) == QStringLiteral("week")
                                ? SidebarCalendarView::week
                                : SidebarCalendarView::month;
  s.sidebar_smart_folders_visible = setting(d, "morva.sidebar.smartFolders", nb) == QStringLiteral("1");
  return s;
}

void save_appearance_settings(UserDefaults& d, const std::optional<QString>& nb, const AppearanceSettings& s) {
  auto put = [&](const char* base, const QString& value) {
    d.set(notebook_settings_key(QString::fromLatin1(base), nb), QJsonValue(value));
  };
  put("morva.theme", raw(s.theme));
  put("morva.backgroundTint", raw(s.background_tint));
  put("morva.accentTint", raw(s.accent_tint));
  put("morva.uiScale", QString::number(std::clamp<int64_t>(s.interface_scale, 1, 5)));
  put("morva.storageLimit",
      s.storage_limit_bytes ? QString::number(*s.storage_limit_bytes) : QStringLiteral("unlimited"));
  put("morva.panel.notes", s.panel_notes_config.isEmpty() ? QStringLiteral("{}") : s.panel_notes_config);
  put("morva.sidebar.calendar", s.sidebar_calendar_visible ? QStringLiteral("1") : QStringLiteral("0"));
  put("morva.sidebar.calendar.placement",
      s.sidebar_calendar_placement == SidebarCalendarPlacement::bottom ? QStringLiteral("bottom") : QStringLiteral("top"));
  put("morva.sidebar.calendar.view",
      s.sidebar_calendar_view == SidebarCalendarView::week ? QStringLiteral("week") : QStringLiteral("month"));
  put("morva.sidebar.smartFolders", s.sidebar_smart_folders_visible ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace morva::app::model

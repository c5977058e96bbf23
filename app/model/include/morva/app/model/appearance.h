#pragma once
// The three appearance choices (colour scheme, accent tint, background
// tint) and the colours each tint gives in the dark and the light scheme.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "morva/app/model/types/json_io.h"

namespace morva::app::model {

enum class AppTheme : uint8_t { system, light, dark };
std::string_view theme_label_key(AppTheme theme);

// system, then the option colours in their order.
enum class PreviewAccentTint : uint8_t {
  system, gray, slate, brown, red, orange, amber, yellow, lime, green, emerald,
  teal, cyan, blue, indigo, violet, purple, magenta, pink, rose,
};

enum class PreviewBackgroundTint : uint8_t { system, slate, gray, zinc, neutral, stone, taupe, mauve, mist, olive };

std::string label_key(PreviewAccentTint tint);
std::string label_key(PreviewBackgroundTint tint);

// An sRGB colour with 8-bit channels and an opacity.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0;
  double opacity = 1.0;
  static constexpr Rgba hex(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 1.0};
  }
  Rgba with_opacity(double o) const { return {r, g, b, o}; }
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class ColorScheme : uint8_t { light, dark };

// The platform's accent colour as a 24-bit value; none when it cannot be
// converted to sRGB (#007AFF stands in then).
using SystemAccent = std::optional<Rgba>;

struct AccentPalette {
  Rgba accent, accent_emphasis, accent_wash, on_accent;
  friend bool operator==(const AccentPalette&, const AccentPalette&) = default;
};
struct BackgroundPalette {
  Rgba base, second, translucent, deep;
  friend bool operator==(const BackgroundPalette&, const BackgroundPalette&) = default;
};

// The swatch of a tint in the settings: the system accent, else the dark base.
Rgba swatch_color(PreviewAccentTint tint, const SystemAccent& system_accent);
AccentPalette accent_palette(ColorScheme scheme, PreviewAccentTint tint, const SystemAccent& system_accent);
BackgroundPalette background_palette(ColorScheme scheme, PreviewBackgroundTint tint);
// None for system: the window keeps the platform's own background then.
std::optional<BackgroundPalette> background_override(ColorScheme scheme, PreviewBackgroundTint tint);

// The window surface a tint paints: none for system, else the first tone.
std::optional<Rgba> background_surface(ColorScheme scheme, PreviewBackgroundTint tint);
// The two opacities the sidebar draws with over the background.
std::pair<double, double> background_opacity_pair(ColorScheme scheme, PreviewBackgroundTint tint);

// "#RRGGBB" or "RRGGBB", blanks other than line breaks around it; bits above
// 24 are ignored; an unreadable text gives #888888.
Rgba color_from_hex(std::string_view text);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<AppTheme> {
  static constexpr std::array<std::string_view, 3> names{"system", "light", "dark"};
};
template <>
struct EnumNames<PreviewAccentTint> {
  static constexpr std::array<std::string_view, 20> names{
      "system", "gray", "slate", "brown", "red", "orange", "amber", "yellow", "lime", "green", "emerald", "teal",
      "cyan", "blue", "indigo", "violet", "purple", "magenta", "pink", "rose"};
};
template <>
struct EnumNames<PreviewBackgroundTint> {
  static constexpr std::array<std::string_view, 10> names{"system", "slate", "gray", "zinc", "neutral",
                                                          "stone", "taupe", "mauve", "mist", "olive"};
};
}  // namespace morva::app::model::json

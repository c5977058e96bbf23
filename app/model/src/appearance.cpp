#include "morva/app/model/appearance.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace morva::app::model {

namespace {

constexpr uint32_t kFallbackAccent = 0x007AFF;

// Per accent tint after system: the dark base (the option colour) and the
// light base.
struct AccentBases {
  uint32_t dark, light;
};
constexpr AccentBases kAccentBases[] = {
    {0xAEAEB4, 0x71717A}, {0x94A3B8, 0x4B5563}, {0xC99A76, 0x915E37}, {0xFF8A80, 0xBF3D2F}, {0xFFB765, 0xAD5D00},
    {0xF7BD4D, 0x9C6500}, {0xE6C86A, 0x8A6D00}, {0xB6D96A, 0x5F7D1A}, {0x7FD99A, 0x16784A}, {0x55D3A0, 0x0F8A5F},
    {0x8FC0C0, 0x0D8577}, {0x57CBE0, 0x0E7F96}, {0x9BB4FF, 0x2258CC}, {0x8F9BFF, 0x3F45C0}, {0xC191FF, 0x7C39C9},
    {0xC48CF0, 0x7645D8}, {0xEC7BD8, 0xB02A92}, {0xF281B3, 0xC0367F}, {0xFF8FA3, 0xC22F4E},
};
static_assert(std::size(kAccentBases) + 1 == json::EnumNames<PreviewAccentTint>::names.size());

// Per background tint: dark base, second, deep; light base, second, deep.
constexpr uint32_t kBackgrounds[][6] = {
    {0x20222B, 0x2A2B37, 0x191A21, 0xFFFFFF, 0xF4F4F7, 0xE9E9EE},
    {0x212329, 0x2A2D35, 0x1C1E23, 0xFAFBFC, 0xF6F8FB, 0xEEF1F6},
    {0x212226, 0x2A2C31, 0x1C1D21, 0xFAFAFB, 0xF6F7F9, 0xEFF1F4},
    {0x222225, 0x2C2C30, 0x1C1C1E, 0xFAFAFA, 0xF6F6F7, 0xEFEFF1},
    {0x222222, 0x2C2C2C, 0x1C1C1C, 0xFAFAFA, 0xF6F6F6, 0xEFEFEF},
    {0x242220, 0x2E2C28, 0x1E1C19, 0xFAFAF8, 0xF7F6F2, 0xF1EFE9},
    {0x262320, 0x302C28, 0x1F1C1A, 0xFAF8F6, 0xF6F2EE, 0xEFE9E3},
    {0x242127, 0x2E2A33, 0x1D1A1F, 0xFAF8FB, 0xF6F2F8, 0xEFE9F2},
    {0x202427, 0x292E32, 0x1B2023, 0xF7FAFB, 0xF1F6F8, 0xE9F0F3},
    {0x22241E, 0x2C2F28, 0x1C1E19, 0xF9FAF6, 0xF4F6EE, 0xEDF0E5},
};
static_assert(std::size(kBackgrounds) == json::EnumNames<PreviewBackgroundTint>::names.size());

// Rounded to the nearest integer, halves away from zero.
uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 0, 255)); }

template <class Op>
Rgba each_channel(Rgba c, Op op) {
  return {op(c.r), op(c.g), op(c.b), 1.0};
}
Rgba lighten(Rgba c, double f) {
  return each_channel(c, [f](uint8_t v) { return channel(v + (255 - v) * f); });
}
Rgba scale(Rgba c, double f, uint8_t floor) {
  return each_channel(c, [f, floor](uint8_t v) { return std::max(channel(v * f), floor); });
}

constexpr Rgba kWhite = Rgba::hex(0xFFFFFF);

Rgba system_rgb(const SystemAccent& accent) { return accent ? accent->with_opacity(1.0) : Rgba::hex(kFallbackAccent); }

}  // namespace

std::string_view theme_label_key(AppTheme theme) {
  switch (theme) {
    case AppTheme::system: return "model.theme.system";
    case AppTheme::light: return "model.theme.light";
    case AppTheme::dark: return "model.theme.dark";
  }
  return "model.theme.system";
}

std::string label_key(PreviewAccentTint tint) {
  if (tint == PreviewAccentTint::system) return "model.tint.system";
  return "model.color." + std::string(json::name_of(tint));
}

std::string label_key(PreviewBackgroundTint tint) {
  if (tint == PreviewBackgroundTint::system) return "model.tint.system";
  return "model.bgTint." + std::string(json::name_of(tint));
}

Rgba swatch_color(PreviewAccentTint tint, const SystemAccent& system_accent) {
  if (tint == PreviewAccentTint::system) return system_rgb(system_accent);
  return Rgba::hex(kAccentBases[static_cast<size_t>(tint) - 1].dark);
}

AccentPalette accent_palette(ColorScheme scheme, PreviewAccentTint tint, const SystemAccent& system_accent) {
  const bool dark = scheme == ColorScheme::dark;
  if (tint == PreviewAccentTint::system) {
    const Rgba base = system_rgb(system_accent);
    const double luminance = (0.2126 * base.r + 0.7152 * base.g + 0.0722 * base.b) / 255.0;
    return {base, dark ? lighten(base, 0.2) : scale(base, 0.82, 0), base.with_opacity(dark ? 0.18 : 0.12),
            luminance > 0.6 ? scale(base, 0.12, 8) : kWhite};
  }
  const auto& bases = kAccentBases[static_cast<size_t>(tint) - 1];
  if (dark) {
    const Rgba base = Rgba::hex(bases.dark);
    return {base, lighten(base, 0.2), base.with_opacity(0.18), scale(base, 0.12, 8)};
  }
  const Rgba base = Rgba::hex(bases.light);
  return {base, scale(base, 0.82, 0), base.with_opacity(0.12), kWhite};
}

BackgroundPalette background_palette(ColorScheme scheme, PreviewBackgroundTint tint) {
  const auto& row = kBackgrounds[static_cast<size_t>(tint)];
  const bool dark = scheme == ColorScheme::dark;
  const Rgba base = Rgba::hex(row[dark ? 0 : 3]);
  const Rgba second = Rgba::hex(row[dark ? 1 : 4]);
  const Rgba deep = Rgba::hex(row[dark ? 2 : 5]);
  return {base, second, (dark ? second : base).with_opacity(0.92), deep};
}

std::optional<BackgroundPalette> background_override(ColorScheme scheme, PreviewBackgroundTint tint) {
  if (tint == PreviewBackgroundTint::system) return std::nullopt;
  return background_palette(scheme, tint);
}

std::optional<Rgba> background_surface(ColorScheme scheme, PreviewBackgroundTint tint) {
  if (auto palette = background_override(scheme, tint)) return palette->base;
  return std::nullopt;
}

std::pair<double, double> background_opacity_pair(ColorScheme scheme, PreviewBackgroundTint tint) {
  const bool system = tint == PreviewBackgroundTint::system;
  if (scheme == ColorScheme::dark) return system ? std::pair{0.35, 0.38} : std::pair{0.38, 0.38};
  return system ? std::pair{0.45, 0.3} : std::pair{0.3, 0.3};
}

Rgba color_from_hex(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  if (text.empty() || ec != std::errc() || ptr != end) return Rgba::hex(0x888888);
  return Rgba::hex(value & 0xFFFFFF);
}

}  // namespace morva::app::model

#include "morva/app/model/app_state.h"

#include <gtest/gtest.h>

#include "morva/app/model/appearance.h"

namespace morva::app::model {
namespace {

TEST(AppState, SmallValueTypes) {
  EXPECT_EQ(json::enum_from<FileFilter>("images"), std::nullopt) << "only singular raw values";
  EXPECT_EQ(json::all_cases<FileFilter>().size(), 6u);
  for (auto f : json::all_cases<FileFilter>()) EXPECT_EQ(json::enum_from<FileFilter>(json::name_of(f)), f);
  EXPECT_EQ(file_filter_screen_label_key(FileFilter::video), "model.fileFilter.videos");
  EXPECT_EQ(file_filter_label_key(FileFilter::video), "model.fileFilter.video");
  EXPECT_EQ(file_filter_screen_label_key(FileFilter::all), "common.all");

  using L = NoteVersionsLoadState;
  EXPECT_NE(L::of(L::Kind::loading, "p"), L::of(L::Kind::ready, "p"));
  EXPECT_EQ(L::idle(), L::idle());
  EXPECT_NE((WorkspaceSliceKey{1, {"a", "b"}}), (WorkspaceSliceKey{1, {"b", "a"}})) << "order is part of the key";
  EXPECT_TRUE(reserved_workspace_home_page_ids().count("page-tasks-home"));
  EXPECT_EQ(reserved_workspace_home_page_ids().size(), 2u);

  const auto names = comma_separated_names(" Rot ,, \tGrün\n,  ,Blau,");
  std::vector<QString> got;
  for (const auto& n : names) {
    EXPECT_FALSE(n.id);
    got.push_back(n.name);
  }
  EXPECT_EQ(got, (std::vector<QString>{"Rot", "Grün", "", "Blau"}));
  EXPECT_TRUE(comma_separated_names("").empty());
}

TEST(Appearance, PalettesOfBothSchemes) {
  const SystemAccent none;
  // The worked example: blue.
  const auto blue_dark = accent_palette(ColorScheme::dark, PreviewAccentTint::blue, none);
  EXPECT_EQ(blue_dark.accent, Rgba::hex(0x9BB4FF));
  EXPECT_EQ(blue_dark.accent_emphasis, Rgba::hex(0xAFC3FF));
  EXPECT_EQ(blue_dark.on_accent, Rgba::hex(0x13161F));
  EXPECT_EQ(blue_dark.accent_wash, Rgba::hex(0x9BB4FF).with_opacity(0.18));
  const auto blue_light = accent_palette(ColorScheme::light, PreviewAccentTint::blue, none);
  EXPECT_EQ(blue_light.accent, Rgba::hex(0x2258CC));
  EXPECT_EQ(blue_light.accent_emphasis, Rgba::hex(0x1C48A7));
  EXPECT_EQ(blue_light.on_accent, Rgba::hex(0xFFFFFF)) << "fixed tints never use luminance";

  // The system accent: #007AFF stands in for one that cannot be converted;
  // a light accent gets dark text, floored at 8 per channel.
  EXPECT_EQ(accent_palette(ColorScheme::dark, PreviewAccentTint::system, none).accent, Rgba::hex(0x007AFF));
  const auto pale = accent_palette(ColorScheme::light, PreviewAccentTint::system, Rgba::hex(0xFFFF00));
  EXPECT_EQ(pale.on_accent, Rgba::hex(0x1F1F08));
  EXPECT_EQ(accent_palette(ColorScheme::light, PreviewAccentTint::system, Rgba::hex(0x0000FF)).on_accent,
            Rgba::hex(0xFFFFFF));
  EXPECT_EQ(accent_palette(ColorScheme::dark, PreviewAccentTint::system, Rgba::hex(0xFF0000)).accent_emphasis,
            Rgba::hex(0xFF3333)) << "255 stays 255 when lightened";

  EXPECT_FALSE(background_override(ColorScheme::dark, PreviewBackgroundTint::system));
  EXPECT_FALSE(background_override(ColorScheme::light, PreviewBackgroundTint::system));
  EXPECT_EQ(background_palette(ColorScheme::dark, PreviewBackgroundTint::system).base, Rgba::hex(0x20222B));
  EXPECT_EQ(background_palette(ColorScheme::light, PreviewBackgroundTint::system).base, Rgba::hex(0xFFFFFF));
  const auto olive_dark = *background_override(ColorScheme::dark, PreviewBackgroundTint::olive);
  EXPECT_EQ(olive_dark.translucent, Rgba::hex(0x2C2F28).with_opacity(0.92)) << "dark: from the second tone";
  const auto olive_light = background_palette(ColorScheme::light, PreviewBackgroundTint::olive);
  EXPECT_EQ(olive_light.translucent, Rgba::hex(0xF9FAF6).with_opacity(0.92)) << "light: from the base";
  EXPECT_EQ(olive_light.deep, Rgba::hex(0xEDF0E5));
  EXPECT_FALSE(background_surface(ColorScheme::light, PreviewBackgroundTint::system));
  EXPECT_EQ(background_surface(ColorScheme::dark, PreviewBackgroundTint::mist), Rgba::hex(0x202427));
  EXPECT_EQ(background_opacity_pair(ColorScheme::light, PreviewBackgroundTint::system), std::pair(0.45, 0.3));
  EXPECT_EQ(background_opacity_pair(ColorScheme::dark, PreviewBackgroundTint::zinc), std::pair(0.38, 0.38));
}

TEST(Appearance, NamesAndHexColours) {
  EXPECT_EQ(json::all_cases<PreviewAccentTint>().size(), 20u);
  EXPECT_EQ(json::enum_from<PreviewAccentTint>("rose"), PreviewAccentTint::rose);
  EXPECT_EQ(label_key(PreviewAccentTint::teal), "model.color.teal");
  EXPECT_EQ(label_key(PreviewBackgroundTint::mist), "model.bgTint.mist");
  EXPECT_EQ(label_key(PreviewBackgroundTint::system), "model.tint.system");
  EXPECT_EQ(json::enum_from<AppTheme>("Dark"), std::nullopt);
  EXPECT_EQ(swatch_color(PreviewAccentTint::gray, std::nullopt), Rgba::hex(0xAEAEB4));

  struct Case {
    const char* text;
    uint32_t want;
  };
  const Case cases[] = {
      {"#ff0000", 0xFF0000}, {" \tFF0000 ", 0xFF0000}, {"1FF0000", 0xFF0000}, {"#", 0x888888},
      {"", 0x888888},        {"12g456", 0x888888},     {"1FFFFFFFF", 0x888888}, {"\n#ff0000", 0x888888},
      {"-1", 0x888888},
  };
  for (const auto& c : cases) EXPECT_EQ(color_from_hex(c.text), Rgba::hex(c.want)) << c.text;
}

}  // namespace
}  // namespace morva::app::model

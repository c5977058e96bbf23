#pragma once
// Record icons are an emoji or "lucide:" followed by a catalogue name; views
// draw a catalogue icon as the system symbol the catalogue maps it to.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::app::model {

struct IconGlyph {
  std::string_view lucide;    // the name stored after "lucide:"
  std::string_view system;    // the symbol drawn for it
  std::string_view label;     // German display name in the picker
  std::string_view keywords;  // lowercase search words, single spaces
};

inline constexpr std::string_view kLucidePrefix = "lucide:";
inline constexpr size_t kCuratedIconCount = 136;

const std::array<IconGlyph, 272>& iconCatalogue();

// The symbol for a lucide name; a few names outside the catalogue are still
// understood, anything else is "doc.text". Exact comparison.
std::string_view symbolNameForLucideIcon(std::string_view lucide);

// Catalogue entries matching typed text (lowercased, spaces and tabs trimmed)
// in their name, keywords or lowercased label; the curated set for no text.
std::vector<IconGlyph> searchIcons(std::string_view typed);

// The icon rules of records: an emoji is an icon that is present, not empty
// and not a catalogue reference; otherwise the symbol is the catalogue's, or
// `fallback` without a catalogue icon.
std::optional<std::string> emojiIcon(const std::optional<std::string>& icon);
std::string symbolIcon(const std::optional<std::string>& icon, std::string_view fallback);

}  // namespace morva::app::model

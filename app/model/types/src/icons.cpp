#include "morva/app/model/types/icons.h"

#include <unordered_map>

#include "morva/app/model/types/text.h"

namespace morva::app::model {

std::string_view symbolNameForLucideIcon(std::string_view lucide) {
  static const auto* kByLucide = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    for (const auto& g : iconCatalogue()) m->emplace(g.lucide, g.system);
    return m;
  }();
  if (auto it = kByLucide->find(lucide); it != kByLucide->end()) return it->second;
  if (lucide == "check-square" || lucide == "square-check") return "checkmark.square";
  if (lucide == "book") return "book";
  if (lucide == "list") return "list.bullet";
  if (lucide == "hand") return "hand.wave";
  return "doc.text";
}

std::vector<IconGlyph> searchIcons(std::string_view typed) {
  std::string query = lowercased(typed);
  std::string_view q = trim_spaces(query);
  const auto& all = iconCatalogue();
  if (q.empty()) return {all.begin(), all.begin() + kCuratedIconCount};
  std::vector<IconGlyph> out;
  for (const auto& g : all) {
    if (g.lucide.find(q) != std::string_view::npos || g.keywords.find(q) != std::string_view::npos ||
        lowercased(g.label).find(q) != std::string::npos) {
      out.push_back(g);
    }
  }
  return out;
}

std::optional<std::string> emojiIcon(const std::optional<std::string>& icon) {
  if (!icon || icon->empty() || icon->starts_with(kLucidePrefix)) return std::nullopt;
  return icon;
}

std::string symbolIcon(const std::optional<std::string>& icon, std::string_view fallback) {
  if (icon && icon->starts_with(kLucidePrefix)) {
    return std::string(symbolNameForLucideIcon(std::string_view(*icon).substr(kLucidePrefix.size())));
  }
  return std::string(fallback);
}

}  // namespace morva::app::model

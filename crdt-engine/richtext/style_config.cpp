#include "sevo/richtext/style_config.h"

#include "support/fatal.h"

namespace sevo::richtext {

TextStyleInfoFlag TextStyleInfoFlag::from_expand(StyleExpand expand, bool unmark) {
  uint8_t bits = 0;
  switch (expand) {
    case StyleExpand::Before: bits = kExpandBefore; break;
    case StyleExpand::After: bits = kExpandAfter; break;
    // An unmark of a key that grows both ways must not grow, and the reverse:
    // the unmarked gap then behaves as the opposite of the mark.
    case StyleExpand::Both: bits = unmark ? 0 : kExpandBefore | kExpandAfter; break;
    case StyleExpand::None: bits = unmark ? kExpandBefore | kExpandAfter : 0; break;
  }
  return TextStyleInfoFlag{static_cast<uint8_t>(bits | kAlwaysSet)};
}

StyleConfigMap StyleConfigMap::default_rich_text_config() {
  StyleConfigMap m;
  for (const char* k : {"bold", "italic", "underline"}) m.insert(k, StyleConfig{StyleExpand::After});
  for (const char* k : {"link", "highlight", "comment", "code"}) m.insert(k, StyleConfig{StyleExpand::None});
  return m;
}

void StyleConfigMap::insert(std::string_view key, StyleConfig config) {
  if (key.find(':') != std::string_view::npos) support::fatal("style key should not contain ':'");
  map_.insert_or_assign(std::string(key), config);
}

std::optional<StyleConfig> StyleConfigMap::get(std::string_view key) const {
  auto it = map_.find(std::string(key));
  if (it != map_.end()) return it->second;
  return default_style_;
}

std::optional<TextStyleInfoFlag> StyleConfigMap::flag_for(std::string_view key, bool unmark) const {
  std::string_view base = key.substr(0, key.find(':'));
  std::optional<StyleConfig> cfg;
  auto it = map_.find(std::string(base));
  if (it != map_.end()) cfg = it->second;
  else cfg = default_style_;
  if (!cfg) return std::nullopt;
  return TextStyleInfoFlag::from_expand(cfg->expand, unmark);
}

std::optional<TextStyleInfoFlag> StyleConfigMap::get_style_flag(std::string_view key) const {
  return flag_for(key, false);
}
std::optional<TextStyleInfoFlag> StyleConfigMap::get_style_flag_for_unmark(std::string_view key) const {
  return flag_for(key, true);
}

}  // namespace sevo::richtext

#include "sevo/changes/style_config.h"

#include "support/fatal.h"

namespace sevo {

uint8_t style_flag_from_expand(StyleExpand expand, bool unmark) {
  uint8_t bits = 0;
  switch (expand) {
    case StyleExpand::Before: bits = kStyleExpandBefore; break;
    case StyleExpand::After: bits = kStyleExpandAfter; break;
    // An unmark of a key that grows both ways must not grow, and the reverse:
    // the unmarked gap then behaves as the opposite of the mark.
    case StyleExpand::Both: bits = unmark ? 0 : kStyleExpandBefore | kStyleExpandAfter; break;
    case StyleExpand::None: bits = unmark ? kStyleExpandBefore | kStyleExpandAfter : 0; break;
  }
  return static_cast<uint8_t>(bits | kStyleFlagSet);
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

std::optional<uint8_t> StyleConfigMap::flag_for(std::string_view key, bool unmark) const {
  std::string_view base = key.substr(0, key.find(':'));
  auto it = map_.find(std::string(base));
  std::optional<StyleConfig> cfg = it != map_.end() ? std::optional<StyleConfig>(it->second) : default_style_;
  if (!cfg) return std::nullopt;
  return style_flag_from_expand(cfg->expand, unmark);
}

std::optional<uint8_t> StyleConfigMap::get_style_flag(std::string_view key) const { return flag_for(key, false); }
std::optional<uint8_t> StyleConfigMap::get_style_flag_for_unmark(std::string_view key) const {
  return flag_for(key, true);
}

}  // namespace sevo

#pragma once
// Which rich-text style keys expand at their edges: the per-document table
// that the configuration shares and that marks read their flag byte from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sevo {

// What text typed at the edge of a styled range does. The codes are stored.
enum class StyleExpand : uint8_t { Before = 0, After = 1, Both = 2, None = 3 };

struct StyleConfig {
  StyleExpand expand = StyleExpand::After;
  friend bool operator==(const StyleConfig&, const StyleConfig&) = default;
};

// Bits of the flag byte a mark op carries. Lookups always set bit 7, so the
// byte is one of 0x80, 0x82, 0x84, 0x86; it travels and is stored exactly
// as produced.
inline constexpr uint8_t kStyleExpandBefore = 2;
inline constexpr uint8_t kStyleExpandAfter = 4;
inline constexpr uint8_t kStyleFlagSet = 128;

// The flag a mark (or, with `unmark`, an unmark) of a key with this expand
// behaviour carries.
uint8_t style_flag_from_expand(StyleExpand expand, bool unmark);

// Not synchronised: the document keeps it behind its own read-write lock.
class StyleConfigMap {
 public:
  // "bold", "italic", "underline" expand after; "link", "highlight",
  // "comment", "code" expand neither way; no default for other keys.
  static StyleConfigMap default_rich_text_config();

  // Requires: `key` holds no ':' (the program stops otherwise: a caller bug).
  void insert(std::string_view key, StyleConfig config);
  // The entry of exactly `key`, else the default style.
  std::optional<StyleConfig> get(std::string_view key) const;
  // The flag byte for a mark / an unmark of `key`. A key "name:suffix" is
  // looked up as "name". Empty when neither the key nor a default is set.
  std::optional<uint8_t> get_style_flag(std::string_view key) const;
  std::optional<uint8_t> get_style_flag_for_unmark(std::string_view key) const;
  void set_default_style(std::optional<StyleConfig> style) { default_style_ = style; }
  const std::optional<StyleConfig>& default_style() const { return default_style_; }

 private:
  std::optional<uint8_t> flag_for(std::string_view key, bool unmark) const;

  std::unordered_map<std::string, StyleConfig> map_;
  std::optional<StyleConfig> default_style_;
};

}  // namespace sevo

#pragma once
// Named styles over text ranges: which keys expand at their edges, the
// one-byte flag every mark op carries, and the style op that the rich-text
// state keeps in its anchors and style runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "sevo/common/value.h"

namespace sevo::richtext {

// What text typed at the edge of a styled range does. The codes are stored.
enum class StyleExpand : uint8_t { Before = 0, After = 1, Both = 2, None = 3 };

struct StyleConfig {
  StyleExpand expand = StyleExpand::After;
};

// The flag byte of a mark op. Lookups always set bit 7, so the byte is one of
// 0x80, 0x82, 0x84, 0x86; it travels and is stored exactly as produced.
struct TextStyleInfoFlag {
  static constexpr uint8_t kExpandBefore = 2;
  static constexpr uint8_t kExpandAfter = 4;
  static constexpr uint8_t kAlwaysSet = 128;

  uint8_t data = kAlwaysSet;

  bool expand_before() const { return (data & kExpandBefore) != 0; }
  bool expand_after() const { return (data & kExpandAfter) != 0; }
  // The flag a mark (or, with `unmark`, an unmark) of a key with this
  // expand behaviour carries.
  static TextStyleInfoFlag from_expand(StyleExpand expand, bool unmark);
  friend bool operator==(const TextStyleInfoFlag&, const TextStyleInfoFlag&) = default;
};

// The per-document table of style keys. Not synchronised: the document keeps
// it behind its own read-write lock.
class StyleConfigMap {
 public:
  // "bold", "italic", "underline" expand after; "link", "highlight",
  // "comment", "code" expand neither way; no default for other keys.
  static StyleConfigMap default_rich_text_config();

  // Requires: `key` holds no ':' (the program stops otherwise: a caller bug).
  void insert(std::string_view key, StyleConfig config);
  // The entry of exactly `key`, else the default style.
  std::optional<StyleConfig> get(std::string_view key) const;
  // The flag for a mark / an unmark of `key`. A key "name:suffix" is looked
  // up as "name". Empty when neither the key nor a default is configured.
  std::optional<TextStyleInfoFlag> get_style_flag(std::string_view key) const;
  std::optional<TextStyleInfoFlag> get_style_flag_for_unmark(std::string_view key) const;
  void set_default_style(std::optional<StyleConfig> style) { default_style_ = style; }
  const std::optional<StyleConfig>& default_style() const { return default_style_; }

 private:
  std::optional<TextStyleInfoFlag> flag_for(std::string_view key, bool unmark) const;

  std::unordered_map<std::string, StyleConfig> map_;
  std::optional<StyleConfig> default_style_;
};

// The style one mark op applies. Made once per mark op, never changed, and
// shared by both anchors of the mark and by every style run it covers.
struct StyleOp {
  Lamport lamport = 0;
  PeerID peer = 0;
  Counter cnt = 0;
  InternalString key;
  SevoValue value;  // Null for an unmark
  TextStyleInfoFlag info;

  IdLp idlp() const { return IdLp{peer, lamport}; }
  ID id() const { return ID{peer, cnt}; }
  // Whether this op ends a range when typed at (an unmark: Null or false).
  bool is_unmark_value() const {
    return value.is_null() || (value.as_bool() != nullptr && !*value.as_bool());
  }
  // All six fields.
  friend bool operator==(const StyleOp& a, const StyleOp& b) {
    return a.lamport == b.lamport && a.peer == b.peer && a.cnt == b.cnt && a.key == b.key &&
           a.value == b.value && a.info == b.info;
  }
};
using StyleOpRef = std::shared_ptr<const StyleOp>;

// The order that decides a key's value: Lamport number, then peer.
inline bool style_op_less(const StyleOp& a, const StyleOp& b) {
  return a.lamport != b.lamport ? a.lamport < b.lamport : a.peer < b.peer;
}
inline bool style_op_same_order(const StyleOp& a, const StyleOp& b) {
  return a.lamport == b.lamport && a.peer == b.peer;
}
// Same shared op, or all six fields equal.
inline bool style_op_equal(const StyleOpRef& a, const StyleOpRef& b) {
  return a == b || (a && b && *a == *b);
}

}  // namespace sevo::richtext

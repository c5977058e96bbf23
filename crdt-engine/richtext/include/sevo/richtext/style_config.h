#pragma once
// Named styles over text ranges: the one-byte flag every mark op carries
// and the style op that the rich-text state keeps in its anchors and style
// runs. Which keys expand how is the document's table (StyleConfigMap).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sevo/changes/style_config.h"
#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "sevo/common/value.h"

namespace sevo::richtext {

// The flag byte of a mark op (see sevo/changes/style_config.h) with its two
// expand bits readable.
struct TextStyleInfoFlag {
  uint8_t data = kStyleFlagSet;

  bool expand_before() const { return (data & kStyleExpandBefore) != 0; }
  bool expand_after() const { return (data & kStyleExpandAfter) != 0; }
  friend bool operator==(const TextStyleInfoFlag&, const TextStyleInfoFlag&) = default;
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

#pragma once
// The public form of a text delta, as callers of the text handler and the
// public layer hand it around, and its conversion to and from the engine's
// text delta rope. Counts are Unicode scalar values.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sevo/common/value.h"
#include "sevo/event/text_diff.h"

namespace sevo {

// One step of a public text delta; counts in Event units (Unicode scalar
// values). An absent `attributes` and an empty one both mean no styles.
struct TextDelta {
  enum class Kind : uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Insert;
  size_t count = 0;                                            // Retain, Delete
  std::string insert;                                          // Insert
  std::optional<std::map<std::string, SevoValue>> attributes;  // Retain, Insert

  static TextDelta retain(size_t n, std::optional<std::map<std::string, SevoValue>> attrs = std::nullopt) {
    return TextDelta{Kind::Retain, n, {}, std::move(attrs)};
  }
  static TextDelta insert_text(std::string text, std::optional<std::map<std::string, SevoValue>> attrs = std::nullopt) {
    return TextDelta{Kind::Insert, 0, std::move(text), std::move(attrs)};
  }
  static TextDelta del(size_t n) { return TextDelta{Kind::Delete, n, {}, std::nullopt}; }
  friend bool operator==(const TextDelta&, const TextDelta&) = default;
};

// The rope's items in order: a retain gives one step; a replace gives its
// insert (when it inserts anything) and then its delete (when it deletes
// anything). Empty styles give no `attributes`. The rope is not changed.
std::vector<TextDelta> text_rope_to_deltas(const TextDeltaRope<TextMeta>& rope);

// A new rope from public steps: steps that keep, insert or delete nothing
// add nothing, and neighbours join where the rope allows (a delete followed
// by an insert becomes one replace). Inserted texts are copied without spare
// room, so two inserts in a row stay two items.
TextDeltaRope<TextMeta> text_rope_from_deltas(std::vector<TextDelta> steps);

}  // namespace sevo

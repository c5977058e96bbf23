#pragma once
// The diff forms of rich text: the internal diff that imports and checkouts
// hand to a rich-text state (entity positions, chunks as values), and the
// text event delivered to subscribers (Unicode positions, string slices with
// style attributes). Header-only.
#include <algorithm>
#include <ostream>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sevo/common/value.h"
#include "sevo/delta/delta_rope.h"
#include "sevo/delta/string_slice.h"
#include "sevo/richtext/chunk.h"

namespace sevo {

// The attributes of a text event item: style key to value, sorted by key. A
// Null value says the key no longer applies. In composition a later item's
// keys replace an earlier one's, key by key.
struct TextMeta {
  std::vector<std::pair<std::string, SevoValue>> entries;

  bool is_empty() const { return entries.empty(); }
  void set(std::string key, SevoValue value) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    if (it != entries.end() && it->first == key) it->second = std::move(value);
    else entries.emplace(it, std::move(key), std::move(value));
  }
  const SevoValue* get(std::string_view key) const {
    for (const auto& e : entries)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  void compose(const TextMeta& later) {
    for (const auto& [k, v] : later.entries) set(k, v);
  }
  friend bool operator==(const TextMeta&, const TextMeta&) = default;
};

// The text event: a delta over Unicode positions.
struct TextDiff {
  TextDeltaRope<TextMeta> delta;
};

// Items of the internal rich-text diff carry no attribute.
struct RichtextNoAttr {
  bool is_empty() const { return true; }
  void compose(const RichtextNoAttr&) {}
  friend bool operator==(const RichtextNoAttr&, const RichtextNoAttr&) = default;
  friend std::ostream& operator<<(std::ostream& os, const RichtextNoAttr&) { return os << "()"; }
};

// One item of the internal rich-text diff: Retain keeps `len` entity units;
// Replace removes `delete_` units at the current position and inserts its
// value (a text chunk or a style anchor) there.
using RichtextStateDiffItem = DeltaRopeItem<richtext::RichtextStateChunk, RichtextNoAttr>;

struct RichtextStateDiff {
  DeltaRope<richtext::RichtextStateChunk, RichtextNoAttr> delta;

  // A diff of these items in order (neighbours merge as the rope allows).
  static RichtextStateDiff of(std::vector<RichtextStateDiffItem> items) {
    RichtextStateDiff d;
    for (auto& item : items) d.delta.push(std::move(item));
    return d;
  }
};

}  // namespace sevo

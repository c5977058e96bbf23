#pragma once
// The diff forms of rich text: the internal diff that imports and checkouts
// hand to a rich-text state (entity positions, chunks as values), and the
// text event delivered to subscribers (Unicode positions, string slices with
// style attributes). Header-only: users link the rich-text area themselves.
#include <algorithm>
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

// One item of the internal rich-text diff: keep `len` entity units, or
// remove `del` units at the current position and insert `value` there.
struct RichtextStateDiffItem {
  enum class Kind : uint8_t { Retain, Replace };
  Kind kind = Kind::Retain;
  uint64_t len = 0;
  richtext::RichtextStateChunk value = richtext::RichtextStateChunk::new_empty();
  uint64_t del = 0;

  static RichtextStateDiffItem retain(uint64_t n) { return {Kind::Retain, n, richtext::RichtextStateChunk::new_empty(), 0}; }
  static RichtextStateDiffItem replace(richtext::RichtextStateChunk v, uint64_t del) {
    return {Kind::Replace, 0, std::move(v), del};
  }
  // Entity units the item spans: retained, or inserted plus deleted.
  uint64_t delta_len() const { return kind == Kind::Retain ? len : value.entity_len() + del; }
};

struct RichtextStateDiff {
  std::vector<RichtextStateDiffItem> items;
};

}  // namespace sevo

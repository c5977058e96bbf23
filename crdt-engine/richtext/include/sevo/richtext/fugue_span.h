#pragma once
// The runs of the sequence tracker's rope: every element ever inserted into
// one text or list, with the ids that place it among concurrent inserts
// (its left and right origins) and its visibility at the checked-out version.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sevo/common/id.h"
#include "sevo/richtext/chunk.h"

namespace sevo::richtext {

// What a tracked run holds: a range of the inserting op's content, a style
// or move anchor, or placeholder elements that existed before tracking
// began. `start` selects the kind; its four largest values are markers.
struct RichtextChunk {
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  static constexpr uint32_t kStyleStart = 0xFFFFFFFE;
  static constexpr uint32_t kStyleEnd = 0xFFFFFFFD;
  static constexpr uint32_t kMoveAnchor = 0xFFFFFFFC;

  uint32_t start = 0;
  uint32_t end = 0;

  static RichtextChunk text(uint32_t s, uint32_t e) { return {s, e}; }
  static RichtextChunk unknown(uint32_t count) { return {kUnknown, count}; }
  // `style_id` indexes the calculator's list of styles.
  static RichtextChunk style_anchor(uint32_t style_id, AnchorType t) {
    return {t == AnchorType::Start ? kStyleStart : kStyleEnd, style_id};
  }
  static RichtextChunk move_anchor() { return {kMoveAnchor, 0}; }

  bool is_text() const { return start < kMoveAnchor; }
  bool is_unknown() const { return start == kUnknown; }
  uint32_t len() const { return is_text() ? end - start : is_unknown() ? end : 1; }
  static bool can_merge(const RichtextChunk& a, const RichtextChunk& b) {
    if (a.is_text() && b.is_text()) return a.end == b.start;
    return a.is_unknown() && b.is_unknown();
  }
  // Elements [from, to). An anchor only as 0..1; the program stops on a
  // range outside the chunk (a broken caller).
  RichtextChunk slice(uint32_t from, uint32_t to) const;
  std::string debug() const;
  friend bool operator==(const RichtextChunk&, const RichtextChunk&) = default;
};

// Visibility of a run at one version.
struct Status {
  bool future = false;       // its insert is not in the version
  int16_t delete_times = 0;  // deletions of it that are
  bool active() const { return !future && delete_times == 0; }
  friend bool operator==(const Status&, const Status&) = default;
};

// Consecutive elements inserted by one op (element k has counter and
// Lamport number + k).
struct FugueSpan {
  IdFull id;
  std::optional<ID> real_id;   // the op id when known (placeholders get one on deletion)
  Status status;               // at the checked-out version
  std::optional<Status> diff_status;  // at the target of a running diff
  std::optional<ID> origin_left;      // element left of element 0 when inserted
  std::optional<ID> origin_right;     // first non-future element right of it
  RichtextChunk content;

  uint32_t len() const { return content.len(); }
  bool active() const { return status.active(); }
  ID id_at(uint32_t k) const { return ID{id.peer, static_cast<Counter>(id.counter + static_cast<Counter>(k))}; }
  FugueSpan slice(uint32_t from, uint32_t to) const;
};

// The rope's aggregate: active elements, runs with a pending diff mark, and
// leaves (to compare two leaves' order).
struct RopeCache {
  int64_t len = 0;
  int64_t changed_num = 0;
  int64_t leaves = 0;
  RopeCache& operator+=(const RopeCache& o) {
    len += o.len, changed_num += o.changed_num, leaves += o.leaves;
    return *this;
  }
  RopeCache& operator-=(const RopeCache& o) {
    len -= o.len, changed_num -= o.changed_num, leaves -= o.leaves;
    return *this;
  }
  friend bool operator==(const RopeCache&, const RopeCache&) = default;
};

struct RopeTraits {
  using Elem = FugueSpan;
  using Cache = RopeCache;
  static constexpr bool kAdditive = true;
  static Cache leaf_cache(const Elem& e) {
    return RopeCache{e.active() ? int64_t{e.len()} : 0, e.diff_status ? 1 : 0, 1};
  }
  static Cache combine(std::span<const Cache> cs) {
    Cache s;
    for (const Cache& c : cs) s += c;
    return s;
  }
  static uint64_t rle_len(const Elem& e) { return e.len(); }
  static bool can_merge(const Elem& l, const Elem& r);
  static void merge_right(Elem& l, const Elem& r);
  static void merge_left(Elem& r, const Elem& l);
  static Elem slice(const Elem& e, uint64_t from, uint64_t to) {
    return e.slice(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  }
};

}  // namespace sevo::richtext

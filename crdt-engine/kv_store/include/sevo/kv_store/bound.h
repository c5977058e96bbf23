#pragma once
// One end of a key range: a key that is included, a key that is excluded,
// or no limit at all.
#include <utility>

#include "sevo/kv_store/shared_bytes.h"

namespace sevo {

struct Bound {
  enum class Kind { kIncluded, kExcluded, kUnbounded };
  Kind kind = Kind::kUnbounded;
  SharedBytes key;

  static Bound included(ByteView k) { return {Kind::kIncluded, SharedBytes::copy_of(k)}; }
  static Bound excluded(ByteView k) { return {Kind::kExcluded, SharedBytes::copy_of(k)}; }
  static Bound included(std::string_view k) { return included(support::as_bytes(k)); }
  static Bound excluded(std::string_view k) { return excluded(support::as_bytes(k)); }
  static Bound unbounded() { return {}; }
  bool bounded() const { return kind != Kind::kUnbounded; }
};

// True when no key can lie between the two bounds (start above end, or
// equal keys with an excluded end). Scans of such ranges yield nothing.
inline bool range_is_empty(const Bound& start, const Bound& end) {
  if (!start.bounded() || !end.bounded()) return false;
  auto c = SharedBytes::compare_bytes(start.key, end.key);
  if (c > 0) return true;
  return c == 0 && (start.kind == Bound::Kind::kExcluded || end.kind == Bound::Kind::kExcluded);
}

// The [first, last) iterators of a byte-ordered std::map that lie within the bounds.
template <class Map>
auto map_range(const Map& m, const Bound& start, const Bound& end) {
  using It = typename Map::const_iterator;
  if (range_is_empty(start, end)) return std::pair<It, It>{m.end(), m.end()};
  It lo = start.kind == Bound::Kind::kIncluded   ? m.lower_bound(start.key.view())
          : start.kind == Bound::Kind::kExcluded ? m.upper_bound(start.key.view())
                                                 : m.begin();
  It hi = end.kind == Bound::Kind::kIncluded   ? m.upper_bound(end.key.view())
          : end.kind == Bound::Kind::kExcluded ? m.lower_bound(end.key.view())
                                               : m.end();
  return std::pair<It, It>{lo, hi};
}

}  // namespace sevo

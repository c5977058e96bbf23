#pragma once
// Reference scans over a std::map for the model-based tests of the stores.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sevo/kv_store/bound.h"

namespace sevo::testing {

using Model = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline bool in_range(const std::string& k, const Bound& s, const Bound& e) {
  std::string_view sk = s.key.chars(), ek = e.key.chars();
  if (s.kind == Bound::Kind::kIncluded && k < sk) return false;
  if (s.kind == Bound::Kind::kExcluded && k <= sk) return false;
  if (e.kind == Bound::Kind::kIncluded && k > ek) return false;
  if (e.kind == Bound::Kind::kExcluded && k >= ek) return false;
  return true;
}

inline Pairs model_scan(const Model& m, const Bound& s, const Bound& e) {
  Pairs out;
  for (const auto& [k, v] : m) {
    if (in_range(k, s, e)) out.emplace_back(k, v);
  }
  return out;
}

// Random short keys over a small alphabet, so that prefixes and repeats are common.
inline std::string random_key(std::mt19937& rng, size_t max_len = 6) {
  std::string k(1 + rng() % max_len, 'a');
  for (char& c : k) c = static_cast<char>('a' + rng() % 4);
  return k;
}

inline Bound random_bound(std::mt19937& rng) {
  switch (rng() % 3) {
    case 0: return Bound::unbounded();
    case 1: return Bound::included(random_key(rng, 3));
    default: return Bound::excluded(random_key(rng, 3));
  }
}

// Drains a double-ended iterator, choosing the end at random; returns the
// pairs in ascending order (front part, then the back part reversed).
template <class Next, class Back>
Pairs drain_both_ends(std::mt19937& rng, Next next, Back back) {
  Pairs front, tail;
  for (;;) {
    bool f = rng() % 2;
    auto kv = f ? next() : back();
    if (!kv) {
      // One end ran dry: the other must be dry as well.
      EXPECT_FALSE(f ? back() : next());
      break;
    }
    (f ? front : tail).emplace_back(std::string(kv->first.chars()), std::string(kv->second.chars()));
  }
  front.insert(front.end(), tail.rbegin(), tail.rend());
  return front;
}

}  // namespace sevo::testing

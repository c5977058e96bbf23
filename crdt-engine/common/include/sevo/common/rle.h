#pragma once
// Run-length contracts shared by every run type of the engine (id spans,
// ops, causal-graph nodes, text slices), so generic code can measure, cut
// and join runs without knowing their kind.
//
//   HasLength: content_len() in the run's own unit, atom_len() in op ids.
//   Sliceable: slice(from, to) -> the run of atoms [from, to);
//              requires from <= to <= atom_len().
//   Mergable:  is_mergable(other) -> other directly continues this run;
//              merge(other) extends this run; only after is_mergable.
#include <concepts>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/fatal.h"

namespace sevo {

template <class T>
concept HasLength = requires(const T& t) {
  { t.content_len() } -> std::convertible_to<size_t>;
  { t.atom_len() } -> std::convertible_to<size_t>;
};

template <class T>
concept Sliceable = requires(const T& t, size_t from, size_t to) {
  { t.slice(from, to) } -> std::convertible_to<T>;
};

template <class T>
concept HasMergeMembers = requires(T& t, const T& other) {
  { std::as_const(t).is_mergable(other) } -> std::convertible_to<bool>;
  t.merge(other);
};

// A run type without its own rule never merges.
template <class T>
bool rle_is_mergable(const T& left, const T& right) {
  if constexpr (HasMergeMembers<T>) {
    return left.is_mergable(right);
  } else {
    (void)left;
    (void)right;
    return false;
  }
}

template <class T>
void rle_merge(T& left, const T& right) {
  if constexpr (HasMergeMembers<T>) {
    left.merge(right);
  } else {
    (void)left;
    (void)right;
    support::fatal("merge called on a run type that never merges");
  }
}

// Bytes [from, to) of an owned UTF-8 text. Both offsets must lie on
// character boundaries and from <= to <= size; otherwise the program stops.
std::string slice_string(const std::string& text, size_t from, size_t to);

// An ordered list of runs; pushing a run that continues the last one merges
// it in place instead of storing a new element.
template <class T>
class RleVec {
 public:
  RleVec() = default;

  void push(T run) {
    if (!vec.empty() && rle_is_mergable(vec.back(), run)) {
      rle_merge(vec.back(), run);
    } else {
      vec.push_back(std::move(run));
    }
  }
  size_t size() const { return vec.size(); }
  bool empty() const { return vec.empty(); }
  auto begin() const { return vec.begin(); }
  auto end() const { return vec.end(); }

  std::vector<T> vec;  // the runs, in the order of their atoms
};

}  // namespace sevo

#pragma once
// A fixed-capacity array of values stored inline, with no heap storage of its
// own: the value of a list delta item holds up to 8 list values this way, so
// a list edit needs no allocation per item. Runs longer than the capacity
// become several items.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <utility>

#include "support/fatal.h"

namespace sevo {

// Requires: T is default-constructible and movable. Exceeding N values is a
// programming error that stops the program.
template <class T, std::size_t N>
class ArrayVec {
 public:
  static constexpr std::size_t kCapacity = N;

  ArrayVec() = default;
  ArrayVec(std::initializer_list<T> values) {
    for (const T& v : values) push(v);
  }
  explicit ArrayVec(std::span<const T> values) {
    for (const T& v : values) push(v);
  }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + len_; }
  std::span<const T> as_span() const { return {items_.data(), len_}; }

  void push(T v) {
    check_room(1);
    items_[len_++] = std::move(v);
  }

  // ---- Delta value operations (units are values) ----
  std::uint64_t rle_len() const { return len_; }
  // The values [from, to). Requires from <= to <= size().
  ArrayVec slice(std::size_t from, std::size_t to) const {
    support::check(from <= to && to <= len_, "ArrayVec: slice out of range");
    return ArrayVec(std::span<const T>(items_.data() + from, to - from));
  }
  // Keeps [0, at) and returns [at, size()).
  ArrayVec split(std::size_t at) {
    ArrayVec right = slice(at, len_);
    truncate(at);
    return right;
  }
  bool can_merge(const ArrayVec& right) const { return len_ + right.len_ <= N; }
  void merge_right(const ArrayVec& right) {
    check_room(right.len_);
    for (const T& v : right) items_[len_++] = v;
  }
  void merge_left(const ArrayVec& left) {
    check_room(left.len_);
    shift_right(0, left.len_);
    for (std::size_t i = 0; i < left.len_; ++i) items_[i] = left.items_[i];
    len_ += left.len_;
  }
  // Inserts `other`'s values at `at` when they fit; on success `other` is
  // consumed (left empty). Refuses, changing nothing, when they do not fit.
  bool try_insert(std::size_t at, ArrayVec& other) {
    if (len_ + other.len_ > N || at > len_) return false;
    shift_right(at, other.len_);
    for (std::size_t i = 0; i < other.len_; ++i) items_[at + i] = std::move(other.items_[i]);
    len_ += other.len_;
    other.truncate(0);
    return true;
  }

  friend bool operator==(const ArrayVec& a, const ArrayVec& b) {
    if (a.len_ != b.len_) return false;
    for (std::size_t i = 0; i < a.len_; ++i)
      if (!(a.items_[i] == b.items_[i])) return false;
    return true;
  }
  friend std::ostream& operator<<(std::ostream& os, const ArrayVec& a) {
    os << '[';
    for (std::size_t i = 0; i < a.len_; ++i) os << (i ? ", " : "") << a.items_[i];
    return os << ']';
  }

 private:
  void check_room(std::size_t more) const {
    if (len_ + more > N) support::fatal("ArrayVec: capacity exceeded");
  }
  void truncate(std::size_t n) {
    for (std::size_t i = n; i < len_; ++i) items_[i] = T();
    len_ = n;
  }
  void shift_right(std::size_t at, std::size_t by) {
    for (std::size_t i = len_; i-- > at;) items_[i + by] = std::move(items_[i]);
  }

  std::array<T, N> items_{};
  std::size_t len_ = 0;
};

}  // namespace sevo

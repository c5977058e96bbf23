#pragma once
// A sequence delta kept as a plain vector of retain, insert and delete
// items: the light form of a change to a sequence, used where a change is
// built or walked once (JSON, rebuilding list deltas) and the rope's
// position queries are not needed. Header-only.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>


namespace sevo::seq {

// What a value offers a sequence delta: its length in units, a cut of its
// first n units (the value keeps the rest), and a join with a right
// neighbour that reports whether it took it.
template <class V>
concept DeltaValue = std::movable<V> && requires(V& m, const V& c, std::uint64_t n) {
  { c.rle_len() } -> std::convertible_to<std::uint64_t>;
  { m.take(n) } -> std::same_as<V>;
  { m.value_extend(c) } -> std::convertible_to<bool>;
};

template <DeltaValue V, class M>
struct DeltaItem {
  struct Retain {
    std::uint64_t len = 0;
    M attributes{};
    friend bool operator==(const Retain&, const Retain&) = default;
  };
  struct Insert {
    V value{};
    M attributes{};
    friend bool operator==(const Insert&, const Insert&) = default;
  };
  struct Delete {
    std::uint64_t len = 0;
    M attributes{};
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  std::variant<Retain, Insert, Delete> v;

  static DeltaItem retain(std::uint64_t n, M attr = M{}) { return DeltaItem{Retain{n, std::move(attr)}}; }
  static DeltaItem insert(V value, M attr = M{}) { return DeltaItem{Insert{std::move(value), std::move(attr)}}; }
  static DeltaItem del(std::uint64_t n) { return DeltaItem{Delete{n, M{}}}; }

  bool is_retain() const { return std::holds_alternative<Retain>(v); }
  bool is_insert() const { return std::holds_alternative<Insert>(v); }
  bool is_delete() const { return std::holds_alternative<Delete>(v); }
  Retain& as_retain() { return std::get<Retain>(v); }
  const Retain& as_retain() const { return std::get<Retain>(v); }
  Insert& as_insert() { return std::get<Insert>(v); }
  const Insert& as_insert() const { return std::get<Insert>(v); }
  Delete& as_delete() { return std::get<Delete>(v); }
  const Delete& as_delete() const { return std::get<Delete>(v); }

  // Units the item covers: an insert's value length, else its count.
  std::uint64_t len() const {
    if (is_insert()) return as_insert().value.rle_len();
    return is_retain() ? as_retain().len : as_delete().len;
  }
  friend bool operator==(const DeltaItem&, const DeltaItem&) = default;
};

template <DeltaValue V, class M>
class Delta {
 public:
  using Item = DeltaItem<V, M>;

  const std::vector<Item>& items() const { return items_; }
  bool is_empty() const { return items_.empty(); }

  // Appends an item keeping the delta normalised: a delete that follows a
  // delete adds to it; an insert never directly follows a delete (it goes in
  // front of it); neighbouring inserts or retains with equal attributes
  // become one item when their values join.
  void push(Item item) {
    if (items_.empty()) {
      items_.push_back(std::move(item));
      return;
    }
    Item& last = items_.back();
    if (item.is_delete() && last.is_delete()) {
      last.as_delete().len += item.as_delete().len;
      return;
    }
    if (item.is_insert() && last.is_delete()) {
      const std::size_t at = items_.size() - 1;
      if (at > 0 && join_insert(items_[at - 1], item)) return;
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
      return;
    }
    if (item.is_insert() && join_insert(last, item)) return;
    if (item.is_retain() && last.is_retain() && last.as_retain().attributes == item.as_retain().attributes) {
      last.as_retain().len += item.as_retain().len;
      return;
    }
    items_.push_back(std::move(item));
  }

  friend bool operator==(const Delta&, const Delta&) = default;

 private:
  // Joins `item` (an insert) into `into` when both are inserts with equal
  // attributes and the values join.
  static bool join_insert(Item& into, const Item& item) {
    if (!into.is_insert()) return false;
    auto& left = into.as_insert();
    const auto& right = item.as_insert();
    if (!(left.attributes == right.attributes)) return false;
    return left.value.value_extend(right.value);
  }

  std::vector<Item> items_;
};

// Walks a delta from its first item, cutting items to the lengths asked
// for. Past the end it yields a retain of 2^64-1: a delta keeps everything
// after its end.
template <DeltaValue V, class M>
class DeltaIter {
 public:
  using Item = DeltaItem<V, M>;

  explicit DeltaIter(Delta<V, M> delta) : rest_(delta.items()) { std::reverse(rest_.begin(), rest_.end()); }

  bool has_next() const { return !rest_.empty(); }

  // The next item whole, or its first `len` units when it is longer.
  Item next(std::optional<std::uint64_t> len = std::nullopt) {
    if (rest_.empty()) return Item::retain(std::numeric_limits<std::uint64_t>::max());
    Item& front = rest_.back();
    const std::uint64_t have = front.len();
    if (!len || *len >= have) {
      Item whole = std::move(front);
      rest_.pop_back();
      return whole;
    }
    if (front.is_retain()) {
      front.as_retain().len -= *len;
      return Item::retain(*len, front.as_retain().attributes);
    }
    if (front.is_delete()) {
      front.as_delete().len -= *len;
      return Item::del(*len);
    }
    auto& ins = front.as_insert();
    return Item::insert(ins.value.take(*len), ins.attributes);
  }

 private:
  std::vector<Item> rest_;  // reversed: the front item is the last element
};

}  // namespace sevo::seq

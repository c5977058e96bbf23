#pragma once
// The items of a delta rope, their merge and split rules, and the lengths
// that the rope's tree caches per node.
//
// A delta is an ordered run of items. A Retain keeps `len` units of the old
// sequence (restyling them with `attr` unless it is empty). A Replace inserts
// `value` at its point and deletes `delete_` old units there; the value's
// units come first, the deleted units after them. Offsets that cut or walk an
// item count in delta units in that order; positions in the new sequence
// count data units (a pure delete occupies none).
#include <concepts>
#include <cstdint>
#include <ostream>
#include <span>
#include <utility>
#include <variant>

#include "sevo/btree/btree.h"
#include "support/fatal.h"

namespace sevo {

// What a rope value (the units a Replace inserts) offers. Positions and
// lengths count the rope's units. V{} is the empty value the rope makes for
// pure deletes.
template <class V>
concept DeltaRopeValue = std::default_initializable<V> && std::copyable<V> && std::equality_comparable<V> &&
                         requires(V& m, const V& c, std::size_t n) {
                           { c.rle_len() } -> std::convertible_to<std::uint64_t>;
                           { c.slice(n, n) } -> std::same_as<V>;
                           { m.split(n) } -> std::same_as<V>;  // keeps [0, n), returns the rest
                           { c.can_merge(c) } -> std::convertible_to<bool>;
                           m.merge_right(c);  // append the right neighbour's units
                           m.merge_left(c);   // prepend the left neighbour's units
                           // Insert another value at n in place; false (and no
                           // change) when that would need to grow.
                           { m.try_insert(n, m) } -> std::convertible_to<bool>;
                         };

// What a rope attribute offers: A{} is the default, which leaves units as they
// are; `compose(later)` folds a later attribute into this one.
template <class A>
concept DeltaAttr = std::default_initializable<A> && std::copyable<A> && std::equality_comparable<A> &&
                    requires(A& m, const A& c) {
                      { c.is_empty() } -> std::convertible_to<bool>;
                      m.compose(c);
                    };

// The attribute of list deltas: whether the values arrived by a move in a
// movable list.
struct ListDeltaMeta {
  bool from_move = false;

  bool is_empty() const { return !from_move; }
  void compose(const ListDeltaMeta& later) { from_move = from_move || later.from_move; }
  friend bool operator==(const ListDeltaMeta&, const ListDeltaMeta&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ListDeltaMeta& m) {
    return os << "ListDeltaMeta { from_move: " << (m.from_move ? "true" : "false") << " }";
  }
};

// The cache of a rope subtree: units it leaves in the new sequence and units
// it spans in the delta (`delta_len - data_len` units are deleted).
struct Len {
  std::uint64_t data_len = 0;
  std::uint64_t delta_len = 0;

  Len& operator+=(const Len& o) {
    data_len += o.data_len;
    delta_len += o.delta_len;
    return *this;
  }
  Len& operator-=(const Len& o) {
    data_len -= o.data_len;
    delta_len -= o.delta_len;
    return *this;
  }
  friend bool operator==(const Len&, const Len&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Len& l) {
    return os << "Len { data_len: " << l.data_len << ", delta_len: " << l.delta_len << " }";
  }
};

template <DeltaRopeValue V, DeltaAttr A>
class DeltaRopeItem {
 public:
  struct Retain {
    std::uint64_t len = 0;
    A attr{};
    friend bool operator==(const Retain&, const Retain&) = default;
  };
  struct Replace {
    V value{};
    A attr{};
    std::uint64_t delete_ = 0;
    friend bool operator==(const Replace&, const Replace&) = default;
  };

  DeltaRopeItem() = default;
  DeltaRopeItem(Retain r) : v_(std::move(r)) {}
  DeltaRopeItem(Replace r) : v_(std::move(r)) {}
  static DeltaRopeItem retain(std::uint64_t len, A attr = A{}) { return Retain{len, std::move(attr)}; }
  static DeltaRopeItem replace(V value, A attr = A{}, std::uint64_t del = 0) {
    return Replace{std::move(value), std::move(attr), del};
  }
  // A pure delete: the default value and attribute.
  static DeltaRopeItem deletion(std::uint64_t del) { return Replace{V{}, A{}, del}; }

  bool is_retain() const { return std::holds_alternative<Retain>(v_); }
  bool is_replace() const { return !is_retain(); }
  const Retain& as_retain() const { return std::get<Retain>(v_); }
  Retain& as_retain() { return std::get<Retain>(v_); }
  const Replace& as_replace() const { return std::get<Replace>(v_); }
  Replace& as_replace() { return std::get<Replace>(v_); }
  const A& attr() const { return is_retain() ? as_retain().attr : as_replace().attr; }
  A& attr() { return is_retain() ? as_retain().attr : as_replace().attr; }

  std::uint64_t data_len() const { return is_retain() ? as_retain().len : as_replace().value.rle_len(); }
  std::uint64_t delta_len() const {
    return is_retain() ? as_retain().len : as_replace().value.rle_len() + as_replace().delete_;
  }
  Len len() const { return {data_len(), delta_len()}; }

  // The merge rule: two Retains with equal attributes; two Replaces with
  // equal attributes whose values can merge; never a Retain and a Replace.
  bool can_merge(const DeltaRopeItem& right) const {
    if (is_retain() != right.is_retain()) return false;
    if (is_retain()) return as_retain().attr == right.as_retain().attr;
    return as_replace().attr == right.as_replace().attr && as_replace().value.can_merge(right.as_replace().value);
  }
  // This item absorbs its right neighbour. Requires: can_merge(right).
  void merge_right(const DeltaRopeItem& right) {
    check_same_kind(right);
    if (is_retain()) {
      as_retain().len += right.as_retain().len;
    } else {
      as_replace().value.merge_right(right.as_replace().value);
      as_replace().delete_ += right.as_replace().delete_;
    }
  }
  // This item absorbs its left neighbour (its units go in front).
  void merge_left(const DeltaRopeItem& left) {
    check_same_kind(left);
    if (is_retain()) {
      as_retain().len += left.as_retain().len;
    } else {
      as_replace().value.merge_left(left.as_replace().value);
      as_replace().delete_ += left.as_replace().delete_;
    }
  }

  // The split rule, at 0 < k < delta_len(): this item keeps [0, k) and the
  // rest is returned. A cut inside a Replace's deleted part leaves the whole
  // value on the left and makes the right part a pure delete with the
  // default value and attribute.
  DeltaRopeItem split(std::uint64_t k) {
    if (is_retain()) {
      Retain& r = as_retain();
      Retain right{r.len - k, r.attr};
      r.len = k;
      return right;
    }
    Replace& r = as_replace();
    std::uint64_t m = r.value.rle_len();
    if (k < m) {
      Replace right{r.value.split(static_cast<std::size_t>(k)), r.attr, r.delete_};
      r.delete_ = 0;
      return right;
    }
    Replace right{V{}, A{}, r.delete_ - (k - m)};
    r.delete_ = k - m;
    return right;
  }

  friend bool operator==(const DeltaRopeItem&, const DeltaRopeItem&) = default;
  friend std::ostream& operator<<(std::ostream& os, const DeltaRopeItem& item) {
    if (item.is_retain())
      return os << "Retain { len: " << item.as_retain().len << ", attr: " << item.as_retain().attr << " }";
    const Replace& r = item.as_replace();
    return os << "Replace { value: " << r.value << ", attr: " << r.attr << ", delete: " << r.delete_ << " }";
  }

 private:
  void check_same_kind(const DeltaRopeItem& other) const {
    if (is_retain() != other.is_retain()) support::fatal("internal error: merging delta items of different kinds");
  }

  std::variant<Retain, Replace> v_;
};

// What a rope contributes to the B-tree: one item per leaf, `Len` summed per
// node, and the item's merge and split rules as the run-length hooks (offsets
// in delta units).
template <DeltaRopeValue V, DeltaAttr A>
struct DeltaRopeTreeTraits {
  using Elem = DeltaRopeItem<V, A>;
  using Cache = Len;
  static Len leaf_cache(const Elem& e) { return e.len(); }
  static Len combine(std::span<const Len> children) { return btree::sum_of(children); }
  static constexpr bool kAdditive = true;
  static std::uint64_t rle_len(const Elem& e) { return e.delta_len(); }
  static bool can_merge(const Elem& l, const Elem& r) { return l.can_merge(r); }
  static void merge_right(Elem& l, const Elem& r) { l.merge_right(r); }
  static void merge_left(Elem& r, const Elem& l) { r.merge_left(l); }
  static Elem split(Elem& e, std::uint64_t k) { return e.split(k); }
};

}  // namespace sevo

#pragma once
// A B-tree of elements whose internal nodes cache an aggregate of everything
// below them. The engine keeps every ordered sequence that needs positional
// look-up in logarithmic time in it: list and movable-list states, the tree's
// child lists, rich-text chunks, style ranges, the tracker's rope, the insert
// sets of the id-to-cursor index and the delta ropes.
//
// Shape
//   * Every leaf holds exactly one element; all leaves sit at the same depth.
//   * An internal node holds at most 11 children between operations: a node
//     that reaches kMaxChildren (12) is split into two nodes of 6.
//   * A non-root node that falls below kMinChildren (5) after a removal takes
//     children from a neighbour, or is merged into it when both fit in one.
//   * `BTree::from_elements` builds bottom-up with up to 10 children per
//     node at every level (a level's remainder is shared out so that no node
//     is thin).
//   * The root is always an internal node; an empty tree is a root without
//     children.
//
// Leaves live in a generational arena. A `LeafHandle` (slot, generation)
// names one element for as long as its leaf lives, whatever happens to the
// nodes around it (splits, merges, rebalancing never move an element to a
// different leaf). When a leaf is removed its slot's generation grows, so an
// old handle is recognised as stale (`BTree::is_live`, `BTree::try_get`).
// Elements do move between leaves when run-length elements are cut or
// joined (see "Run-length hooks"); operations that do that report the leaves
// whose content came from elsewhere through a moved-leaves callback.
//
// Traits
//   The tree is configured by one traits class, all static functions, so the
//   descent path has no virtual calls:
//
//     struct MyTraits {
//       using Elem = ...;    // the element held by one leaf (movable)
//       using Cache = ...;   // the aggregate of a subtree (copyable, default-
//                            // constructible; the root cache of an empty
//                            // tree is Cache{})
//       // The aggregate of one element: the entry its parent keeps for it.
//       static Cache leaf_cache(const Elem& e);
//       // The aggregate of a node from its children's entries, in order
//       // (never empty). May be any function of them: a sum, a first/last
//       // key, a maximum.
//       static Cache combine(std::span<const Cache> children);
//
//       // --- Run-length hooks: optional, all or none (see RunLengthTraits).
//       // Length of an element in the units that cursor offsets count.
//       static std::uint64_t rle_len(const Elem& e);
//       // Whether `right` may be stored as part of `left` (left first).
//       static bool can_merge(const Elem& left, const Elem& right);
//       // `left` absorbs its right neighbour (units go behind).
//       static void merge_right(Elem& left, const Elem& right);
//       // `right` absorbs its left neighbour (units go in front).
//       static void merge_left(Elem& right, const Elem& left);
//       // Cuts `e` at 0 < offset < rle_len(e): `e` keeps [0, offset) and the
//       // result is [offset, len).
//       static Elem split(Elem& e, std::uint64_t offset);
//       // Or, instead of split: a copy of the units [from, to) of `e`.
//       static Elem slice(const Elem& e, std::uint64_t from, std::uint64_t to);
//
//       // --- Optional: the cache is a plain sum (see AdditiveTraits).
//       static constexpr bool kAdditive = true;
//     };
//
//   Elements without run-length hooks count as one unit each: a cursor
//   offset is 0 (before the element) or 1 (after it), and nothing is ever
//   cut or merged by the tree.
//
// Queries
//   `BTree::query` descends from the root with a query object (a concept,
//   `TreeQuery`) that picks one child per level from the children's caches
//   and, at the leaf, the offset inside the element. `ByMeasure` is the usual
//   one: descend by a numeric measure of the cache (a length, a count).
//
// Operations at a glance
//   build        BTree(), from_elements(range), copy
//   read         size, empty, root_cache, get / try_get / is_live (handle),
//                first_leaf, last_leaf, next_leaf, prev_leaf, begin/end,
//                iter_from(handle), for_each
//   find         query(q), query_by(target, measure), position_of(handle,
//                measure), for_each_before(handle, f)
//   insert       push_back (merging), push_back_leaf, insert_before,
//                insert_after, insert_at(cursor) (merge or cut)
//   change       update(handle, f), update_range(first, end, f), set,
//                split_at(cursor), cut(cursor)
//   remove       remove(handle), drain(from, to), clear
//   check        check_invariants (tests)
//
// How the engine's structures sit on it
//   * A list of values: CountTraits<Elem>; the i-th value is
//     query_by(i, count_measure); keep the LeafHandle of a value to find its
//     index later with position_of.
//   * A sorted child list: a non-additive cache (first/last key) and a query
//     object that compares keys in find_child.
//   * Text chunks with several position units: one cache field per unit and
//     one ByMeasure (or own query) per unit; cut(cursor) before inserting or
//     removing at a position, insert_at to merge with a neighbour.
//   * Runs of op ids (tracker rope, insert sets): run-length hooks; every
//     operation that cuts a run reports the leaf of the cut-off part through
//     its `on_moved` callback, so an id -> leaf index can be re-pointed.
//
// Not thread-safe; a tree belongs to one thread at a time. Copying a tree
// copies every node and element and keeps all handles valid in the copy.
// Operations named "requires: live handle" stop the program on a stale one;
// use try_get to test a handle that may have gone.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/fatal.h"

namespace sevo::btree {

inline constexpr std::size_t kMaxChildren = 12;   // a node that reaches this splits
inline constexpr std::size_t kSplitLeft = 6;      // children kept by the left half
inline constexpr std::size_t kMinChildren = 5;    // non-root nodes below this rebalance
inline constexpr std::size_t kBulkChildren = 10;  // children per node of a bulk build
inline constexpr std::size_t kMaxDepth = 24;      // levels an iterator path can hold

// Names one element of one tree. Default-constructed handles name nothing.
struct LeafHandle {
  std::uint32_t slot = UINT32_MAX;
  std::uint32_t generation = 0;

  bool is_null() const { return slot == UINT32_MAX; }
  friend bool operator==(const LeafHandle&, const LeafHandle&) = default;
};

// A place inside the sequence: an element and an offset inside it, counted in
// the element's run-length units (0 = before the element, rle_len = after it).
struct Cursor {
  LeafHandle leaf;
  std::uint64_t offset = 0;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The answer of a descent: the cursor it reached and whether the target lay
// inside the sequence (a target at or past the end lands on the last leaf and
// is not found).
struct QueryResult {
  Cursor cursor;
  bool found = false;
};

// One step of a descent: the child chosen and whether it really held the
// target (false when the query fell back to a child, usually the last).
struct FindResult {
  std::size_t index = 0;
  bool found = true;
};

// Offset inside a leaf element chosen by a query.
struct LeafFind {
  std::uint64_t offset = 0;
  bool found = true;
};

// combine() for caches that add up: the sum of the children (Cache needs
// += and a zero default).
template <class Cache>
Cache sum_of(std::span<const Cache> children) {
  Cache s{};
  for (const Cache& c : children) s += c;
  return s;
}

// Traits for a sequence in which every element counts 1 (a list's values):
// descend with `query_by(index, count_measure)`.
template <class T>
struct CountTraits {
  using Elem = T;
  using Cache = std::uint64_t;
  static Cache leaf_cache(const Elem&) { return 1; }
  static Cache combine(std::span<const Cache> children) { return sum_of(children); }
  static constexpr bool kAdditive = true;
};
inline constexpr auto count_measure = [](std::uint64_t count) { return count; };

template <class T>
concept BTreeTraits = requires(const typename T::Elem& e, std::span<const typename T::Cache> cs) {
  typename T::Elem;
  typename T::Cache;
  { T::leaf_cache(e) } -> std::convertible_to<typename T::Cache>;
  { T::combine(cs) } -> std::convertible_to<typename T::Cache>;
};

// Caches that are plain sums (every node's cache is the sum of its
// children's) may say so with `static constexpr bool kAdditive = true;` and
// `+=` / `-=` on the cache: a change to one element then moves the entries
// above it by the difference instead of recombining siblings.
template <class T>
concept AdditiveTraits = requires(typename T::Cache& a, const typename T::Cache& b) {
  requires T::kAdditive;
  a += b;
  a -= b;
};

// Run-length hooks. An element is cut either by `split(e, k)` or, for element
// types that only offer it, by `slice(e, from, to)` (a copy of the units
// [from, to)); a traits class supplies one of the two.
template <class T>
concept HasSplit = requires(typename T::Elem& m, std::uint64_t n) {
  { T::split(m, n) } -> std::convertible_to<typename T::Elem>;
};
template <class T>
concept HasSlice = requires(const typename T::Elem& e, std::uint64_t n) {
  { T::slice(e, n, n) } -> std::convertible_to<typename T::Elem>;
};
template <class T>
concept RunLengthTraits =
    BTreeTraits<T> && (HasSplit<T> || HasSlice<T>) &&
    requires(typename T::Elem& m, const typename T::Elem& e) {
      { T::rle_len(e) } -> std::convertible_to<std::uint64_t>;
      { T::can_merge(e, e) } -> std::convertible_to<bool>;
      T::merge_right(m, e);
      T::merge_left(m, e);
    };

// A descent: `find_child` sees the caches of one node's children in order and
// returns the child to enter (it may keep state, e.g. subtract the measures of
// the children it passed); `find_in_leaf` turns what is left into an offset
// inside the element reached.
template <class Q, class T>
concept TreeQuery = requires(Q& q, std::span<const typename T::Cache> cs, const typename T::Elem& e) {
  { q.find_child(cs) } -> std::convertible_to<FindResult>;
  { q.find_in_leaf(e) } -> std::convertible_to<LeafFind>;
};

// The standard descent by a numeric measure of the cache (`measure(cache)`
// gives a subtree's length in some unit): at each node take the first child
// whose measure exceeds what is left of the target, subtracting the measures
// of the children passed; when no child does, take the last child without
// subtracting and mark the result not found. The leaf offset is what is left,
// so a target on the boundary of two elements lands at offset 0 of the later
// one that is not empty in that measure.
template <class Traits, class Measure>
class ByMeasure {
 public:
  ByMeasure(std::uint64_t target, Measure measure) : left_(target), measure_(std::move(measure)) {}

  FindResult find_child(std::span<const typename Traits::Cache> caches) {
    for (std::size_t i = 0; i < caches.size(); ++i) {
      std::uint64_t m = measure_(caches[i]);
      if (left_ < m) return {i, true};
      left_ -= m;
    }
    // No child holds the target: enter the last one, its offset counted
    // from that child's start (its measure was subtracted in the loop).
    left_ += measure_(caches.back());
    return {caches.size() - 1, false};
  }

  LeafFind find_in_leaf(const typename Traits::Elem& e) {
    return {left_, left_ < measure_(Traits::leaf_cache(e))};
  }

 private:
  std::uint64_t left_;
  Measure measure_;
};

template <class Traits>
  requires BTreeTraits<Traits>
class BTree {
 public:
  using Elem = typename Traits::Elem;
  using Cache = typename Traits::Cache;
  static constexpr bool kRunLength = RunLengthTraits<Traits>;

  BTree() { root_ = new_node(/*leaf_children=*/true); }

  // Builds a tree holding `elems` in order, one per leaf, bottom-up with 10
  // children per node at every level (the last nodes of a level share the
  // remainder so that none is thin). Elements are not merged.
  template <std::ranges::input_range R>
  static BTree from_elements(R&& elems) {
    BTree t;
    std::vector<std::uint32_t> level;
    for (auto&& e : elems) level.push_back(t.new_leaf(std::forward<decltype(e)>(e)));
    if (level.empty()) return t;
    bool leaf_children = true;
    t.free_node(t.root_);
    while (true) {
      std::size_t groups = (level.size() + kBulkChildren - 1) / kBulkChildren;
      std::vector<std::uint32_t> up;
      up.reserve(groups);
      std::size_t at = 0;
      for (std::size_t g = 0; g < groups; ++g) {
        std::size_t take = level.size() / groups + (g < level.size() % groups ? 1 : 0);
        std::uint32_t n = t.new_node(leaf_children);
        for (std::size_t k = 0; k < take; ++k) t.append_child(n, level[at++]);
        up.push_back(n);
      }
      leaf_children = false;
      if (up.size() == 1) {
        t.root_ = up[0];
        break;
      }
      level = std::move(up);
    }
    t.root_cache_ = t.node_cache(t.root_);
    return t;
  }

  // ---- Size and aggregate ------------------------------------------------

  bool empty() const { return leaf_count_ == 0; }
  // Number of leaves (elements).
  std::size_t size() const { return leaf_count_; }
  // The aggregate of the whole tree; Cache{} when empty.
  const Cache& root_cache() const { return root_cache_; }
  // Levels of internal nodes above the leaves (1 for a tree whose root holds
  // the leaves).
  std::size_t depth() const {
    std::size_t d = 1;
    for (std::uint32_t n = root_; !nodes_[n].leaf_children; n = nodes_[n].child[0]) ++d;
    return d;
  }

  // ---- Element access ----------------------------------------------------

  // Whether `h` names a live leaf of this tree.
  bool is_live(LeafHandle h) const {
    return !h.is_null() && h.slot < leaves_.size() && leaves_[h.slot].elem.has_value() &&
           leaves_[h.slot].generation == h.generation;
  }
  // The element of a live leaf, or nullptr for a stale or null handle.
  const Elem* try_get(LeafHandle h) const { return is_live(h) ? &*leaves_[h.slot].elem : nullptr; }
  // Requires: is_live(h); a stale handle stops the program.
  const Elem& get(LeafHandle h) const {
    check_live(h);
    return *leaves_[h.slot].elem;
  }
  // Changes one element in place and brings every cache above it up to
  // date. Requires: is_live(h). The element must stay non-empty for trees
  // whose queries rely on it; remove it instead.
  template <class F>
  void update(LeafHandle h, F&& f) {
    check_live(h);
    std::forward<F>(f)(*leaves_[h.slot].elem);
    refresh_leaf(h.slot);
  }
  // Calls f(Elem&) for every leaf from `first` up to, not including, `end`
  // (empty `end`: to the last leaf) and brings the caches up to date once per
  // parent node rather than once per leaf. `f` must not change the tree
  // itself. Requires: `first` live and `end`, when given, at or after it.
  template <class F>
  void update_range(LeafHandle first, std::optional<LeafHandle> end, F&& f) {
    check_live(first);
    std::uint32_t node = UINT32_MAX;
    for (std::optional<LeafHandle> h = first; h && h != end; h = next_leaf(*h)) {
      std::uint32_t p = leaves_[h->slot].parent;
      if (p != node && node != UINT32_MAX) refresh_up(node);
      node = p;
      Elem& e = *leaves_[h->slot].elem;
      f(e);
      nodes_[p].cache[index_in_parent(p, h->slot)] = Traits::leaf_cache(e);
    }
    if (node != UINT32_MAX) refresh_up(node);
  }
  // Replaces the element of a live leaf.
  void set(LeafHandle h, Elem e) {
    update(h, [&](Elem& x) { x = std::move(e); });
  }

  std::optional<LeafHandle> first_leaf() const { return edge_leaf(/*last=*/false); }
  std::optional<LeafHandle> last_leaf() const { return edge_leaf(/*last=*/true); }
  // The neighbours of a live leaf in sequence order.
  std::optional<LeafHandle> next_leaf(LeafHandle h) const { return step(h, +1); }
  std::optional<LeafHandle> prev_leaf(LeafHandle h) const { return step(h, -1); }

  // ---- Insertion ---------------------------------------------------------

  // Appends `e` after the last element. With run-length hooks, an element
  // that can merge into the last one is absorbed by it (merge-right) and the
  // last leaf's handle is returned; otherwise `e` gets a leaf of its own.
  LeafHandle push_back(Elem e) {
    if constexpr (kRunLength) {
      if (auto last = last_leaf()) {
        Elem& l = *leaves_[last->slot].elem;
        if (Traits::can_merge(l, e)) {
          Traits::merge_right(l, e);
          refresh_leaf(last->slot);
          return *last;
        }
      }
    }
    return push_back_leaf(std::move(e));
  }
  // Appends `e` as a leaf of its own, never merging.
  LeafHandle push_back_leaf(Elem e) {
    std::uint32_t n = root_;
    while (!nodes_[n].leaf_children) n = nodes_[n].child[nodes_[n].count - 1];
    std::uint32_t slot = new_leaf(std::move(e));
    insert_child(n, nodes_[n].count, slot);
    return handle_of(slot);
  }
  // Puts `e` in a new leaf right before / after a live leaf.
  LeafHandle insert_before(LeafHandle at, Elem e) { return insert_beside(at, std::move(e), 0); }
  LeafHandle insert_after(LeafHandle at, Elem e) { return insert_beside(at, std::move(e), 1); }

  // Inserts `e` at a cursor and returns the cursor at which it begins.
  // With run-length hooks: at the end of the element there, `e` is appended
  // to it when can_merge(it, e); at its start, prepended when
  // can_merge(e, it); otherwise the element is cut at the cursor when the
  // cursor lies inside it, and `e` becomes a leaf of its own in between.
  // `on_moved(LeafHandle)` is called for every leaf that now holds units that
  // were in another leaf before (the right part of a cut). An empty tree
  // (null cursor) takes `e` as its first leaf.
  template <class OnMoved = void (*)(LeafHandle)>
  Cursor insert_at(Cursor at, Elem e, OnMoved&& on_moved = [](LeafHandle) {}) {
    if (empty()) return {push_back_leaf(std::move(e)), 0};
    check_live(at.leaf);
    (void)on_moved;
    if constexpr (kRunLength) {
      Elem& here = *leaves_[at.leaf.slot].elem;
      std::uint64_t len = Traits::rle_len(here);
      if (at.offset == len && Traits::can_merge(here, e)) {
        Traits::merge_right(here, e);
        refresh_leaf(at.leaf.slot);
        return {at.leaf, len};
      }
      if (at.offset == 0 && Traits::can_merge(e, here)) {
        Traits::merge_left(here, e);
        refresh_leaf(at.leaf.slot);
        return {at.leaf, 0};
      }
      if (at.offset == 0) return {insert_before(at.leaf, std::move(e)), 0};
      if (at.offset >= len) return {insert_after(at.leaf, std::move(e)), 0};
      split_at(at, on_moved);
      return {insert_after(at.leaf, std::move(e)), 0};
    } else {
      if (at.offset == 0) return {insert_before(at.leaf, std::move(e)), 0};
      return {insert_after(at.leaf, std::move(e)), 0};
    }
  }

  // Makes a cursor fall on an element boundary: when 0 < offset < rle_len the
  // element is cut, its left part stays in the leaf and the right part goes
  // into a new leaf right after it, which is returned (and reported through
  // `on_moved`). Otherwise nothing changes and the result is empty.
  template <class OnMoved = void (*)(LeafHandle)>
  std::optional<LeafHandle> split_at(Cursor at, OnMoved&& on_moved = [](LeafHandle) {})
    requires RunLengthTraits<Traits>
  {
    check_live(at.leaf);
    Elem& here = *leaves_[at.leaf.slot].elem;
    std::uint64_t len = Traits::rle_len(here);
    if (at.offset == 0 || at.offset >= len) return std::nullopt;
    Elem right = cut_elem(here, at.offset, len);
    refresh_leaf(at.leaf.slot);
    LeafHandle r = insert_after(at.leaf, std::move(right));
    on_moved(r);
    return r;
  }

  // Makes a cursor fall on an element boundary (cutting the element when the
  // cursor lies inside it, see split_at) and returns the first leaf at or
  // after it: the cursor's own leaf at offset 0, the cut-off right part, or
  // the next leaf when the offset is at the element's end. Empty when that
  // is past the last element.
  template <class OnMoved = void (*)(LeafHandle)>
  std::optional<LeafHandle> cut(Cursor c, OnMoved&& on_moved = [](LeafHandle) {}) {
    check_live(c.leaf);
    (void)on_moved;
    if (c.offset == 0) return c.leaf;
    if constexpr (kRunLength) {
      if (auto r = split_at(c, on_moved)) return r;
    }
    return next_leaf(c.leaf);
  }

  // ---- Removal -----------------------------------------------------------

  // Removes a live leaf and returns its element. Thin nodes are refilled from
  // a neighbour or merged into it; the handle becomes stale.
  Elem remove(LeafHandle h) {
    check_live(h);
    std::uint32_t parent = leaves_[h.slot].parent;
    remove_child(parent, index_in_parent(parent, h.slot));
    Elem e = std::move(*leaves_[h.slot].elem);
    free_leaf(h.slot);
    return e;
  }

  // Removes every unit between two cursors (from inclusive, to exclusive, in
  // sequence order) and returns the removed elements in order. Elements cut
  // by a cursor are split first (run-length trees); the parts outside the
  // range stay. `to` may be a cursor at the end of the last element. Leaves
  // holding cut-off right parts are reported through `on_moved`.
  // Requires: `from` is not after `to` (checked; the program stops).
  template <class OnMoved = void (*)(LeafHandle)>
  std::vector<Elem> drain(Cursor from, Cursor to, OnMoved&& on_moved = [](LeafHandle) {}) {
    std::vector<Elem> out;
    if (empty()) return out;
    // Both ends in one element: once `to` has cut it, a later `from` would
    // read as the cut's end and the reversed range would pass unnoticed.
    if (from.leaf == to.leaf && from.offset > to.offset) support::fatal("btree: drain range ends before it starts");
    std::optional<LeafHandle> end = cut(to, on_moved);
    std::optional<LeafHandle> first = cut(from, on_moved);
    std::vector<LeafHandle> doomed;
    auto h = first;
    for (; h && h != end; h = next_leaf(*h)) doomed.push_back(*h);
    // Walking off the end before meeting `end` means `from` lay after `to`:
    // nothing is removed.
    if (h != end) support::fatal("btree: drain range ends before it starts");
    out.reserve(doomed.size());
    for (LeafHandle h : doomed) out.push_back(remove(h));
    return out;
  }

  // Removes every element.
  void clear() { *this = BTree(); }

  // ---- Queries -----------------------------------------------------------

  // Descends from the root with `q` (see TreeQuery). An empty tree gives
  // nothing. `found` is true when every level's choice held the target and
  // the leaf offset did too. `q` may be passed as an lvalue to read what it
  // gathered on the way down (e.g. the length in another unit of everything
  // it passed).
  template <class Q>
    requires TreeQuery<std::remove_cvref_t<Q>, Traits>
  std::optional<QueryResult> query(Q&& q) const {
    if (empty()) return std::nullopt;
    bool found = true;
    std::uint32_t n = root_;
    while (true) {
      const Node& node = nodes_[n];
      FindResult f = q.find_child(std::span<const Cache>(node.cache.data(), node.count));
      if (f.index >= node.count) support::fatal("btree: query chose a child out of range");
      found = found && f.found;
      if (node.leaf_children) {
        std::uint32_t slot = node.child[f.index];
        LeafFind lf = q.find_in_leaf(*leaves_[slot].elem);
        return QueryResult{{handle_of(slot), lf.offset}, found && lf.found};
      }
      n = node.child[f.index];
    }
  }
  // Descent by a numeric measure of the cache: see ByMeasure.
  template <class Measure>
  std::optional<QueryResult> query_by(std::uint64_t target, Measure measure) const {
    return query(ByMeasure<Traits, Measure>(target, std::move(measure)));
  }

  // Calls `f(cache)` for every child entry that lies before `h` on the path
  // from the root, i.e. for a set of subtrees that together cover exactly the
  // elements before `h`. Summing a measure gives the leaf's position.
  template <class F>
  void for_each_before(LeafHandle h, F&& f) const {
    check_live(h);
    std::uint32_t child = h.slot;
    std::uint32_t n = leaves_[h.slot].parent;
    while (true) {
      std::size_t i = index_in_parent(n, child);
      for (std::size_t k = 0; k < i; ++k) f(nodes_[n].cache[k]);
      if (n == root_) return;
      child = n;
      n = nodes_[n].parent;
    }
  }
  // The sum of `measure(cache)` over everything before `h`.
  template <class Measure>
  std::uint64_t position_of(LeafHandle h, Measure measure) const {
    std::uint64_t sum = 0;
    for_each_before(h, [&](const Cache& c) { sum += measure(c); });
    return sum;
  }

  // ---- Iteration ---------------------------------------------------------

  // A forward iterator over the elements in order. It keeps the path from
  // the root (node and child index per level), so a step touches only the
  // levels that change. Invalidated by any change to the tree's shape.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Elem;
    using difference_type = std::ptrdiff_t;
    using pointer = const Elem*;
    using reference = const Elem&;

    Iterator() = default;
    reference operator*() const { return *tree_->leaves_[slot()].elem; }
    pointer operator->() const { return &**this; }
    // The handle of the current element.
    LeafHandle handle() const { return tree_->handle_of(slot()); }
    Iterator& operator++() {
      std::size_t level = depth_;
      while (level > 0) {
        Step& s = path_[level - 1];
        if (s.index + 1 < tree_->nodes_[s.node].count) {
          ++s.index;
          descend_first(level);
          return *this;
        }
        --level;
      }
      depth_ = 0;  // past the end
      tree_ = nullptr;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      if (a.tree_ == nullptr || b.tree_ == nullptr) return a.tree_ == b.tree_;
      return a.slot() == b.slot();
    }

   private:
    friend class BTree;
    struct Step {
      std::uint32_t node;
      std::uint32_t index;
    };
    std::uint32_t slot() const {
      const Step& s = path_[depth_ - 1];
      return tree_->nodes_[s.node].child[s.index];
    }
    // Fills the levels below `level` with the first child of each node.
    void descend_first(std::size_t level) {
      std::uint32_t n = path_[level - 1].node;
      while (!tree_->nodes_[n].leaf_children) {
        n = tree_->nodes_[n].child[path_[level - 1].index];
        if (level >= kMaxDepth) support::fatal("btree: tree deeper than an iterator path");
        path_[level++] = Step{n, 0};
      }
      depth_ = level;
    }
    const BTree* tree_ = nullptr;
    std::array<Step, kMaxDepth> path_{};
    std::size_t depth_ = 0;
  };

  Iterator begin() const {
    if (empty()) return end();
    Iterator it;
    it.tree_ = this;
    it.path_[0] = {root_, 0};
    it.descend_first(1);
    return it;
  }
  Iterator end() const { return Iterator(); }
  // An iterator positioned on a live leaf.
  Iterator iter_from(LeafHandle h) const {
    check_live(h);
    Iterator it;
    it.tree_ = this;
    std::array<typename Iterator::Step, kMaxDepth> rev{};
    std::size_t d = 0;
    std::uint32_t child = h.slot;
    std::uint32_t n = leaves_[h.slot].parent;
    while (true) {
      if (d >= kMaxDepth) support::fatal("btree: tree deeper than an iterator path");
      rev[d++] = {n, static_cast<std::uint32_t>(index_in_parent(n, child))};
      if (n == root_) break;
      child = n;
      n = nodes_[n].parent;
    }
    for (std::size_t i = 0; i < d; ++i) it.path_[i] = rev[d - 1 - i];
    it.depth_ = d;
    return it;
  }

  // Calls f(handle, elem) for every element in order.
  template <class F>
  void for_each(F&& f) const {
    for (auto it = begin(); it != end(); ++it) f(it.handle(), *it);
  }

  // ---- Diagnostics -------------------------------------------------------

  // Checks the whole structure: every cached entry equals what leaf_cache /
  // combine give now (needs Cache ==), the root aggregate, parent links,
  // equal leaf depth, node fill (at most 11 children; an internal root holds
  // at least 2, every other node at least kMinChildren), the leaf count, and
  // that every arena slot is either reachable or on its free list. Returns an
  // empty string when everything holds, else a description of the first
  // fault.
  std::string check_invariants() const
    requires std::equality_comparable<Cache>
  {
    std::string err;
    std::size_t leaf_depth = SIZE_MAX;
    std::size_t leaves = 0;
    std::size_t nodes = 0;
    check_node(root_, 1, leaf_depth, leaves, nodes, err);
    if (!err.empty()) return err;
    if (leaves != leaf_count_) return "leaf count differs from the leaves reachable";
    if (nodes + free_nodes_.size() != nodes_.size()) return "a node is neither reachable nor free";
    if (leaves + free_leaves_.size() != leaves_.size()) return "a leaf slot is neither reachable nor free";
    for (std::uint32_t slot : free_leaves_)
      if (leaves_[slot].elem) return "a free leaf slot still holds an element";
    Cache want = leaf_count_ == 0 ? Cache{} : node_cache(root_);
    if (!(want == root_cache_)) return "root cache is stale";
    return {};
  }

 private:
  struct Node {
    std::uint32_t parent = UINT32_MAX;
    std::uint32_t count = 0;
    bool leaf_children = true;
    std::array<std::uint32_t, kMaxChildren> child{};
    std::array<Cache, kMaxChildren> cache{};
  };
  struct Leaf {
    std::optional<Elem> elem;
    std::uint32_t generation = 0;
    std::uint32_t parent = UINT32_MAX;
  };

  // -- arenas --
  std::uint32_t new_node(bool leaf_children) {
    std::uint32_t i;
    if (!free_nodes_.empty()) {
      i = free_nodes_.back();
      free_nodes_.pop_back();
      nodes_[i] = Node{};
    } else {
      i = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
    }
    nodes_[i].leaf_children = leaf_children;
    return i;
  }
  void free_node(std::uint32_t n) {
    nodes_[n].count = 0;
    free_nodes_.push_back(n);
  }
  template <class E>
  std::uint32_t new_leaf(E&& e) {
    std::uint32_t i;
    if (!free_leaves_.empty()) {
      i = free_leaves_.back();
      free_leaves_.pop_back();
    } else {
      i = static_cast<std::uint32_t>(leaves_.size());
      leaves_.emplace_back();
    }
    leaves_[i].elem.emplace(std::forward<E>(e));
    ++leaf_count_;
    return i;
  }
  void free_leaf(std::uint32_t slot) {
    leaves_[slot].elem.reset();
    ++leaves_[slot].generation;
    leaves_[slot].parent = UINT32_MAX;
    free_leaves_.push_back(slot);
    --leaf_count_;
  }
  LeafHandle handle_of(std::uint32_t slot) const { return {slot, leaves_[slot].generation}; }
  void check_live(LeafHandle h) const {
    if (!is_live(h)) support::fatal("btree: stale or foreign leaf handle");
  }

  static Elem cut_elem(Elem& e, std::uint64_t at, std::uint64_t len)
    requires RunLengthTraits<Traits>
  {
    if constexpr (HasSplit<Traits>) {
      return Traits::split(e, at);
    } else {
      Elem right = Traits::slice(e, at, len);
      e = Traits::slice(e, 0, at);
      return right;
    }
  }

  // -- caches --
  Cache node_cache(std::uint32_t n) const {
    const Node& node = nodes_[n];
    return Traits::combine(std::span<const Cache>(node.cache.data(), node.count));
  }
  // Recomputes the entries on the path from node n up to the root.
  void refresh_up(std::uint32_t n) {
    while (n != root_) {
      std::uint32_t p = nodes_[n].parent;
      nodes_[p].cache[index_in_parent(p, n)] = node_cache(n);
      n = p;
    }
    root_cache_ = nodes_[root_].count == 0 ? Cache{} : node_cache(root_);
  }
  void refresh_leaf(std::uint32_t slot) {
    std::uint32_t p = leaves_[slot].parent;
    Cache& entry = nodes_[p].cache[index_in_parent(p, slot)];
    if constexpr (AdditiveTraits<Traits>) {
      // Only one element changed: move every entry above by the same
      // difference instead of summing siblings (unsigned counts wrap, so a
      // shrinking element lowers the totals correctly).
      Cache old = entry;
      entry = Traits::leaf_cache(*leaves_[slot].elem);
      auto shift = [&](Cache& c) {
        c -= old;
        c += entry;
      };
      for (std::uint32_t n = p; n != root_;) {
        std::uint32_t up = nodes_[n].parent;
        shift(nodes_[up].cache[index_in_parent(up, n)]);
        n = up;
      }
      shift(root_cache_);
    } else {
      entry = Traits::leaf_cache(*leaves_[slot].elem);
      refresh_up(p);
    }
  }

  // -- structure --
  std::size_t index_in_parent(std::uint32_t parent, std::uint32_t child) const {
    const Node& p = nodes_[parent];
    for (std::size_t i = 0; i < p.count; ++i)
      if (p.child[i] == child) return i;
    support::fatal("btree: child missing from its parent");
  }
  void set_parent(const Node& n, std::uint32_t child, std::uint32_t parent) {
    if (n.leaf_children)
      leaves_[child].parent = parent;
    else
      nodes_[child].parent = parent;
  }
  Cache child_cache(const Node& n, std::uint32_t child) const {
    return n.leaf_children ? Traits::leaf_cache(*leaves_[child].elem) : node_cache(child);
  }
  // Appends without any balancing (bulk build only).
  void append_child(std::uint32_t n, std::uint32_t child) {
    Node& node = nodes_[n];
    node.child[node.count] = child;
    node.cache[node.count] = child_cache(node, child);
    ++node.count;
    set_parent(node, child, n);
  }
  // Inserts a child entry at index i of node n, refreshes the caches above
  // and splits the node when it reaches kMaxChildren.
  void insert_child(std::uint32_t n, std::size_t i, std::uint32_t child) {
    {
      Node& node = nodes_[n];
      for (std::size_t k = node.count; k > i; --k) {
        node.child[k] = node.child[k - 1];
        node.cache[k] = node.cache[k - 1];
      }
      node.child[i] = child;
      node.cache[i] = child_cache(node, child);
      ++node.count;
      set_parent(node, child, n);
    }
    if (nodes_[n].count < kMaxChildren) {
      refresh_up(n);
      return;
    }
    split_node(n);
  }
  void split_node(std::uint32_t n) {
    std::uint32_t m = new_node(nodes_[n].leaf_children);
    Node& a = nodes_[n];
    Node& b = nodes_[m];
    for (std::size_t k = kSplitLeft; k < a.count; ++k) {
      b.child[b.count] = a.child[k];
      b.cache[b.count] = a.cache[k];
      ++b.count;
      set_parent(b, a.child[k], m);
    }
    a.count = kSplitLeft;
    if (n == root_) {
      std::uint32_t r = new_node(/*leaf_children=*/false);
      root_ = r;
      append_child(r, n);
      append_child(r, m);
      root_cache_ = node_cache(r);
      return;
    }
    std::uint32_t p = nodes_[n].parent;
    std::size_t i = index_in_parent(p, n);
    nodes_[p].cache[i] = node_cache(n);
    insert_child(p, i + 1, m);
  }
  // Removes the child entry at index i of node n and rebalances.
  void remove_child(std::uint32_t n, std::size_t i) {
    {
      Node& node = nodes_[n];
      for (std::size_t k = i; k + 1 < node.count; ++k) {
        node.child[k] = node.child[k + 1];
        node.cache[k] = node.cache[k + 1];
      }
      --node.count;
    }
    if (n == root_) {
      Node& r = nodes_[n];
      if (r.count == 1 && !r.leaf_children) {  // a root with one child steps down
        std::uint32_t c = r.child[0];
        free_node(n);
        root_ = c;
        nodes_[c].parent = UINT32_MAX;
      }
      refresh_up(root_);
      return;
    }
    if (nodes_[n].count >= kMinChildren) {
      refresh_up(n);
      return;
    }
    rebalance(n);
  }
  // Node n (not the root) is thin: merge it with a neighbour when both fit
  // in one node, else move children over until both are balanced.
  void rebalance(std::uint32_t n) {
    std::uint32_t p = nodes_[n].parent;
    std::size_t i = index_in_parent(p, n);
    std::size_t li = i > 0 ? i - 1 : i;  // left of the pair
    std::uint32_t l = nodes_[p].child[li];
    std::uint32_t r = nodes_[p].child[li + 1];
    Node& a = nodes_[l];
    Node& b = nodes_[r];
    if (a.count + b.count < kMaxChildren) {
      for (std::size_t k = 0; k < b.count; ++k) {
        a.child[a.count] = b.child[k];
        a.cache[a.count] = b.cache[k];
        ++a.count;
        set_parent(a, b.child[k], l);
      }
      free_node(r);
      nodes_[p].cache[li] = node_cache(l);
      remove_child(p, li + 1);
      return;
    }
    std::size_t total = a.count + b.count;
    std::size_t want_a = total / 2;
    if (a.count > want_a) {  // move a's tail to b's front
      std::size_t move = a.count - want_a;
      for (std::size_t k = b.count; k-- > 0;) {
        b.child[k + move] = b.child[k];
        b.cache[k + move] = b.cache[k];
      }
      for (std::size_t k = 0; k < move; ++k) {
        b.child[k] = a.child[want_a + k];
        b.cache[k] = a.cache[want_a + k];
        set_parent(b, b.child[k], r);
      }
      b.count += move;
      a.count = want_a;
    } else {  // move b's head to a's tail
      std::size_t move = want_a - a.count;
      for (std::size_t k = 0; k < move; ++k) {
        a.child[a.count + k] = b.child[k];
        a.cache[a.count + k] = b.cache[k];
        set_parent(a, b.child[k], l);
      }
      a.count += move;
      for (std::size_t k = 0; k + move < b.count; ++k) {
        b.child[k] = b.child[k + move];
        b.cache[k] = b.cache[k + move];
      }
      b.count -= move;
    }
    nodes_[p].cache[li] = node_cache(l);
    nodes_[p].cache[li + 1] = node_cache(r);
    refresh_up(p);
  }

  LeafHandle insert_beside(LeafHandle at, Elem e, std::size_t after) {
    check_live(at);
    std::uint32_t p = leaves_[at.slot].parent;
    std::size_t i = index_in_parent(p, at.slot) + after;
    std::uint32_t slot = new_leaf(std::move(e));
    insert_child(p, i, slot);
    return handle_of(slot);
  }

  std::optional<LeafHandle> edge_leaf(bool last) const {
    if (empty()) return std::nullopt;
    std::uint32_t n = root_;
    while (true) {
      const Node& node = nodes_[n];
      std::uint32_t c = node.child[last ? node.count - 1 : 0];
      if (node.leaf_children) return handle_of(c);
      n = c;
    }
  }
  std::optional<LeafHandle> step(LeafHandle h, int dir) const {
    check_live(h);
    std::uint32_t child = h.slot;
    std::uint32_t n = leaves_[h.slot].parent;
    std::size_t up = 0;
    // Climb until a node has a sibling in the wanted direction.
    while (true) {
      std::size_t i = index_in_parent(n, child);
      if (dir > 0 ? i + 1 < nodes_[n].count : i > 0) {
        std::uint32_t c = nodes_[n].child[dir > 0 ? i + 1 : i - 1];
        // Descend `up` levels along the near edge.
        for (; up > 0; --up) c = nodes_[c].child[dir > 0 ? 0 : nodes_[c].count - 1];
        return handle_of(c);
      }
      if (n == root_) return std::nullopt;
      child = n;
      n = nodes_[n].parent;
      ++up;
    }
  }
  void check_node(std::uint32_t n, std::size_t level, std::size_t& leaf_depth, std::size_t& leaves,
                  std::size_t& nodes, std::string& err) const {
    const Node& node = nodes_[n];
    ++nodes;
    if (node.count >= kMaxChildren) err = "node holds too many children";
    if (n != root_ && node.count < kMinChildren) err = "a non-root node holds fewer than the minimum of children";
    if (n == root_ && !node.leaf_children && node.count < 2) err = "an internal root has one child";
    for (std::size_t i = 0; i < node.count && err.empty(); ++i) {
      std::uint32_t c = node.child[i];
      if (node.leaf_children) {
        if (c >= leaves_.size() || !leaves_[c].elem) {
          err = "a node refers to a free leaf";
          return;
        }
        if (leaves_[c].parent != n) err = "a leaf's parent link is wrong";
        if (!(node.cache[i] == Traits::leaf_cache(*leaves_[c].elem))) err = "a leaf entry's cache is stale";
        ++leaves;
        if (leaf_depth == SIZE_MAX) leaf_depth = level;
        if (leaf_depth != level) err = "leaves at different depths";
      } else {
        if (nodes_[c].parent != n) err = "a node's parent link is wrong";
        if (nodes_[c].count == 0) {
          err = "an internal node without children";
          return;
        }
        if (!(node.cache[i] == node_cache(c))) err = "a node entry's cache is stale";
        check_node(c, level + 1, leaf_depth, leaves, nodes, err);
      }
    }
  }

  std::vector<Node> nodes_;
  std::vector<Leaf> leaves_;
  std::vector<std::uint32_t> free_nodes_;
  std::vector<std::uint32_t> free_leaves_;
  std::uint32_t root_ = 0;
  std::size_t leaf_count_ = 0;
  Cache root_cache_{};
};

}  // namespace sevo::btree

#pragma once
// DeltaRope: the engine's one representation of a change to a sequence, an
// ordered run of Retain and Replace items (see delta_item.h) kept in the
// B-tree so that a position of the changed sequence is found in logarithmic
// time. Adjacent items are merged as they are added, so typical diffs stay a
// few items long; consumers must still not rely on maximal merging (the
// attribute pass of composition does not merge).
//
// Three instances are used: text (StringSlice values, a style map), list
// (ArrayVec of up to 8 values, ListDeltaMeta) and rich-text chunks (chunk
// values, no attribute).
//
// Units beyond `len()` are kept unchanged (an implicit trailing retain).
// A rope is a plain value: copying copies its tree. It belongs to one thread
// at a time. Broken internal invariants stop the program.
#include <cstdint>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/delta/array_vec.h"
#include "sevo/delta/delta_item.h"
#include "sevo/delta/string_slice.h"
#include "support/fatal.h"
#include "support/result.h"

namespace sevo {

template <DeltaRopeValue V, DeltaAttr A>
class DeltaRopeIter;

template <DeltaRopeValue V, DeltaAttr A>
class DeltaRope {
 public:
  using Item = DeltaRopeItem<V, A>;
  using Retain = typename Item::Retain;
  using Replace = typename Item::Replace;
  using Tree = btree::BTree<DeltaRopeTreeTraits<V, A>>;

  DeltaRope() = default;

  // The length of the new sequence the rope covers (root data_len).
  std::uint64_t len() const { return tree_.root_cache().data_len; }
  // The root's cached lengths.
  const Len& total() const { return tree_.root_cache(); }
  bool is_empty() const { return tree_.empty(); }
  const Tree& tree() const { return tree_; }
  // The items in order (a copy).
  std::vector<Item> items() const {
    std::vector<Item> out;
    for (const Item& i : tree_) out.push_back(i);
    return out;
  }

  // ---- Pushes (append at the end) ----

  // Appends an item, merged into the last one when the merge rule allows.
  // A Retain goes through push_retain. An item that spans nothing (an empty
  // insert without deletes) adds nothing: no empty item stays in a rope.
  void push(Item item) {
    if (item.delta_len() == 0) return;
    if (item.is_retain()) {
      push_retain(item.as_retain().len, std::move(item.as_retain().attr));
      return;
    }
    tree_.push_back(std::move(item));
  }
  // len 0 does nothing; a last Retain with an equal attribute grows.
  void push_retain(std::uint64_t len, A attr = A{}) {
    if (len == 0) return;
    if (auto last = tree_.last_leaf()) {
      const Item& l = tree_.get(*last);
      if (l.is_retain() && l.as_retain().attr == attr) {
        tree_.update(*last, [&](Item& x) { x.as_retain().len += len; });
        return;
      }
    }
    tree_.push_back_leaf(Item::retain(len, std::move(attr)));
  }
  // A last Replace with an equal attribute and a mergeable value takes the
  // value at its end; else a new Replace {value, attr, 0}.
  void push_insert(V value, A attr = A{}) { push(Item::replace(std::move(value), std::move(attr), 0)); }
  // A last Replace (whatever its attribute) adds n to its delete count; else
  // a pure delete is appended.
  void push_delete(std::uint64_t n) {
    if (n == 0) return;
    if (auto last = tree_.last_leaf()) {
      if (tree_.get(*last).is_replace()) {
        tree_.update(*last, [&](Item& x) { x.as_replace().delete_ += n; });
        return;
      }
    }
    tree_.push_back_leaf(Item::deletion(n));
  }

  // ---- Position look-up and insertion ----

  // The item holding data position `pos` and the offset inside it. A
  // position on the boundary of two items belongs to the later one (pure
  // deletes are passed over); `pos` at or beyond len() gives the last item,
  // not found. An empty rope gives nothing.
  std::optional<btree::QueryResult> query(std::uint64_t pos) const {
    return tree_.query_by(pos, [](const Len& l) { return l.data_len; });
  }

  // Inserts an item at a position of the new sequence. Requires: pos <=
  // len() (callers pad first). Absorbs it into the item there when that can
  // take it whole, else merges it in front of or behind that item, else puts
  // it in a leaf of its own (cutting the item when pos lies inside it). An
  // empty item adds nothing.
  void insert_at(std::uint64_t pos, Item item) {
    if (item.delta_len() == 0) return;
    if (is_empty()) {
      push(std::move(item));
      return;
    }
    support::check(pos <= len(), "DeltaRope::insert_at: position beyond the rope");
    btree::Cursor c = found_cursor(pos);
    bool absorbed = false;
    tree_.update(c.leaf, [&](Item& here) { absorbed = absorb(here, c.offset, item); });
    if (absorbed) return;
    const Item& here = tree_.get(c.leaf);
    std::uint64_t here_len = here.delta_len();
    if (c.offset == 0 && item.can_merge(here)) {
      tree_.update(c.leaf, [&](Item& x) { x.merge_left(item); });
    } else if (c.offset == here_len && here.can_merge(item)) {
      tree_.update(c.leaf, [&](Item& x) { x.merge_right(item); });
    } else if (c.offset == 0) {
      tree_.insert_before(c.leaf, std::move(item));
    } else if (c.offset >= here_len) {
      tree_.insert_after(c.leaf, std::move(item));
    } else {
      tree_.split_at(c);
      tree_.insert_after(c.leaf, std::move(item));
    }
  }
  // Inserts Replace {value, attr, 0} at a position: beyond the end the rope
  // is first padded with a retain, at the end the item is pushed.
  void insert_value(std::uint64_t pos, V value, A attr = A{}) {
    std::uint64_t l = len();
    if (pos > l) push_retain(pos - l);
    if (pos >= l) {
      push(Item::replace(std::move(value), std::move(attr), 0));
      return;
    }
    insert_at(pos, Item::replace(std::move(value), std::move(attr), 0));
  }

  // Removes trailing Retains with an empty attribute (they change nothing).
  void chop() {
    while (auto last = tree_.last_leaf()) {
      const Item& l = tree_.get(*last);
      if (!l.is_retain() || !l.as_retain().attr.is_empty()) return;
      tree_.remove(*last);
    }
  }

  // ---- Composition ----

  // Folds a later change into this one: applying the result equals applying
  // the old value of this rope and then `later`. `later` is only read.
  void compose(const DeltaRope& later);
  // Folds one Replace of a later rope, standing at data position `pos` of
  // this rope's result, into this rope, and advances `pos` by the value's
  // length.
  void compose_replace(V value, A attr, std::uint64_t del, std::uint64_t& pos);

  DeltaRopeIter<V, A> iter() const;

  friend bool operator==(const DeltaRope& a, const DeltaRope& b) { return a.items() == b.items(); }
  friend std::ostream& operator<<(std::ostream& os, const DeltaRope& r) {
    os << '[';
    bool first = true;
    for (const Item& i : r.tree_) {
      os << (first ? "" : ", ") << i;
      first = false;
    }
    return os << ']';
  }

 private:
  btree::Cursor found_cursor(std::uint64_t pos) const {
    auto q = query(pos);
    if (!q) support::fatal("internal error: position query found nothing in a delta rope");
    return q->cursor;
  }
  // The first leaf that starts at data position p, after cutting the item
  // that holds p; empty when nothing starts there (p at the very end).
  std::optional<btree::LeafHandle> cut_at(std::uint64_t p) { return tree_.cut(found_cursor(p)); }
  // Takes `item` whole into `here` (cursor offset `offset`) when it is of
  // the same kind and fits: a Retain into an equal-attribute Retain, a pure
  // delete into a Replace with an empty value, a Replace into an equal-
  // attribute Replace whose value takes the new value in place.
  static bool absorb(Item& here, std::uint64_t offset, Item& item) {
    if (here.is_retain() != item.is_retain()) return false;
    if (here.is_retain()) {
      if (!(here.as_retain().attr == item.as_retain().attr)) return false;
      here.as_retain().len += item.as_retain().len;
      return true;
    }
    Replace& h = here.as_replace();
    Replace& n = item.as_replace();
    if (n.value.rle_len() == 0 && h.value.rle_len() == 0) {
      h.delete_ += n.delete_;
      return true;
    }
    if (!(h.attr == n.attr)) return false;
    if (!h.value.try_insert(static_cast<std::size_t>(offset), n.value)) return false;
    h.delete_ += n.delete_;
    return true;
  }
  // Restyles the items from the one starting at p up to the one starting at
  // q (pure deletes in between included), after cutting at q and p.
  void attribute_pass(std::uint64_t p, std::uint64_t q, const A& attr) {
    std::optional<btree::LeafHandle> end = cut_at(q);
    std::optional<btree::LeafHandle> start = cut_at(p);
    if (start) tree_.update_range(*start, end, [&](Item& x) { x.attr().compose(attr); });
  }
  void replace_inside_item(btree::LeafHandle leaf, std::uint64_t s, std::uint64_t e, V value, A attr,
                           std::uint64_t del);
  std::uint64_t delete_stretch(std::uint64_t pos, std::uint64_t end_pos, std::uint64_t del);

  Tree tree_;
};

// Walks a rope item by item, holding the current item as its own copy, which
// can be cut at the front without touching the rope. Must not outlive the
// rope it borrows; the rope must not change while it walks.
template <DeltaRopeValue V, DeltaAttr A>
class DeltaRopeIter {
 public:
  using Item = DeltaRopeItem<V, A>;

  explicit DeltaRopeIter(const DeltaRope<V, A>& rope) : rope_(&rope) {
    leaf_ = rope.tree().first_leaf();
    load();
  }

  // The current item, or nullptr at the end.
  const Item* peek() const { return current_ ? &*current_ : nullptr; }
  // Returns the current item and moves to the next one; empty at the end.
  std::optional<Item> next() {
    std::optional<Item> out = std::move(current_);
    step();
    return out;
  }

  // Moves n delta units forward: whole items are passed, and the current
  // copy is cut at the front when n ends inside it. Fails with the units
  // left over when the end comes first.
  support::Result<void, std::uint64_t> advance(std::uint64_t n) {
    while (n > 0) {
      if (!current_) return support::fail(n);
      std::uint64_t dl = current_->delta_len();
      if (n >= dl) {
        n -= dl;
        step();
        continue;
      }
      cut_front(*current_, n);
      return {};
    }
    return {};
  }

 private:
  static void cut_front(Item& item, std::uint64_t n) {
    if (item.is_retain()) {
      item.as_retain().len -= n;
      return;
    }
    auto& r = item.as_replace();
    std::uint64_t m = r.value.rle_len();
    if (m == 0) {
      r.delete_ -= n;
    } else if (n <= m) {
      r.value = r.value.slice(static_cast<std::size_t>(n), static_cast<std::size_t>(m));
    } else {
      // Past the value into the deleted part: the value is gone and the
      // deletes shrink by the rest.
      r.value = V{};
      r.delete_ -= n - m;
    }
  }
  void step() {
    if (leaf_) leaf_ = rope_->tree().next_leaf(*leaf_);
    load();
  }
  void load() {
    if (leaf_)
      current_ = rope_->tree().get(*leaf_);
    else
      current_.reset();
  }

  const DeltaRope<V, A>* rope_;
  std::optional<btree::LeafHandle> leaf_;
  std::optional<Item> current_;
};

template <DeltaRopeValue V, DeltaAttr A>
DeltaRopeIter<V, A> DeltaRope<V, A>::iter() const {
  return DeltaRopeIter<V, A>(*this);
}

// Collects items in order and turns them into a rope. Consuming calls: each
// returns the builder.
template <DeltaRopeValue V, DeltaAttr A>
class DeltaRopeBuilder {
 public:
  using Item = DeltaRopeItem<V, A>;

  // len 0 adds nothing; a last Retain with an equal attribute grows.
  DeltaRopeBuilder&& retain(std::uint64_t len, A attr = A{}) && {
    if (len == 0) return std::move(*this);
    if (!items_.empty() && items_.back().is_retain() && items_.back().as_retain().attr == attr) {
      items_.back().as_retain().len += len;
    } else {
      items_.push_back(Item::retain(len, std::move(attr)));
    }
    return std::move(*this);
  }
  // An empty value adds nothing; a last Replace with an equal attribute whose
  // value can take these units at its end takes them, whatever its delete.
  DeltaRopeBuilder&& insert(V value, A attr = A{}) && {
    if (value.rle_len() == 0) return std::move(*this);
    if (!items_.empty() && items_.back().is_replace()) {
      auto& r = items_.back().as_replace();
      if (r.attr == attr && r.value.can_merge(value)) {
        r.value.merge_right(value);
        return std::move(*this);
      }
    }
    items_.push_back(Item::replace(std::move(value), std::move(attr), 0));
    return std::move(*this);
  }
  // len 0 adds nothing; a last Replace adds len to its delete, whatever its
  // attribute; else a pure delete is appended.
  DeltaRopeBuilder&& delete_(std::uint64_t len) && {
    if (len == 0) return std::move(*this);
    if (!items_.empty() && items_.back().is_replace()) {
      items_.back().as_replace().delete_ += len;
    } else {
      items_.push_back(Item::deletion(len));
    }
    return std::move(*this);
  }
  // A new rope that receives every item through DeltaRope::push, so
  // neighbours the builder left apart merge where the rope's rule allows.
  DeltaRope<V, A> build() && {
    DeltaRope<V, A> rope;
    for (Item& i : items_) rope.push(std::move(i));
    return rope;
  }

 private:
  std::vector<Item> items_;
};

// The values a list delta item holds inline.
inline constexpr std::size_t kListDeltaRun = 8;

// The text instance: StringSlice values and a style attribute (the event
// layer's style map).
template <DeltaAttr Styles>
using TextDeltaRope = DeltaRope<StringSlice, Styles>;
// The list instance: runs of at most 8 values, ListDeltaMeta attributes.
template <class Value>
using ListDeltaRope = DeltaRope<ArrayVec<Value, kListDeltaRun>, ListDeltaMeta>;
template <class Value>
using ListDeltaRopeBuilder = DeltaRopeBuilder<ArrayVec<Value, kListDeltaRun>, ListDeltaMeta>;

// ---- Composition ----------------------------------------------------------

template <DeltaRopeValue V, DeltaAttr A>
void DeltaRope<V, A>::compose(const DeltaRope& later) {
  if (&later == this) {  // composing a rope with itself reads a copy
    DeltaRope copy = later;
    compose(copy);
    return;
  }
  if (is_empty()) {
    *this = later;
    return;
  }
  std::uint64_t pos = 0;
  bool appending = false;
  for (const Item& item : later.tree_) {
    std::uint64_t l = len();
    if (appending || pos >= l) {
      // Past the end of this rope: the rest of `later` is appended as is.
      if (pos > l) push_retain(pos - l);
      push(item);
      appending = true;
      continue;
    }
    if (item.is_retain()) {
      const Retain& r = item.as_retain();
      if (pos + r.len > l) push_retain(pos + r.len - l);
      if (!r.attr.is_empty()) attribute_pass(pos, pos + r.len, r.attr);
      pos += r.len;
    } else {
      const Replace& r = item.as_replace();
      compose_replace(r.value, r.attr, r.delete_, pos);
    }
  }
}

template <DeltaRopeValue V, DeltaAttr A>
void DeltaRope<V, A>::compose_replace(V value, A attr, std::uint64_t del, std::uint64_t& pos) {
  std::uint64_t l = len();
  if (pos > l) {
    push_retain(pos - l);
    l = pos;
  }
  std::uint64_t left_del = del;
  std::uint64_t value_len = value.rle_len();
  if (del != 0 && pos != l) {
    std::uint64_t end_pos = std::min(l, pos + del);
    btree::Cursor start = found_cursor(pos);
    btree::Cursor end = found_cursor(end_pos);
    if (start.leaf == end.leaf) {
      replace_inside_item(start.leaf, start.offset, end.offset, std::move(value), std::move(attr), del);
      pos += value_len;
      return;
    }
    left_del = delete_stretch(pos, end_pos, del);
  }
  if (left_del != 0 || value_len != 0) {
    if (value_len == 0)
      insert_at(pos, Item::deletion(left_del));
    else
      insert_at(pos, Item::replace(std::move(value), std::move(attr), left_del));
  }
  pos += value_len;
}

// The deleted stretch [s, e) (data offsets) lies inside one item: that item
// becomes up to three pieces around the new Replace, merged where the rule
// allows; the first piece stays in the item's leaf.
template <DeltaRopeValue V, DeltaAttr A>
void DeltaRope<V, A>::replace_inside_item(btree::LeafHandle leaf, std::uint64_t s, std::uint64_t e, V value,
                                          A attr, std::uint64_t del) {
  Item x = tree_.get(leaf);
  std::optional<Item> before, after;
  std::optional<Item> middle;
  if (x.is_retain()) {
    // The retained units [s, e) are deleted, with any deletes beyond this
    // rope's end carried in the same count.
    std::uint64_t total = x.as_retain().len;
    if (s > 0) before = Item::retain(s, x.as_retain().attr);
    middle = Item::replace(std::move(value), std::move(attr), del);
    if (e < total) after = Item::retain(total - e, x.as_retain().attr);
  } else {
    // Units this rope inserted and the later one deletes simply vanish.
    std::uint64_t m = x.as_replace().value.rle_len();
    std::uint64_t s2 = std::min(s, m);
    std::uint64_t e2 = std::min(e, m);
    if (del > e2 - s2) x.as_replace().delete_ += del - (e2 - s2);
    if (e2 < x.delta_len()) after = x.split(e2);
    if (s2 > 0) {
      x.split(s2);  // drops [s2, e2): replaced by the new value
      before = std::move(x);
    }
    if (value.rle_len() > 0) middle = Item::replace(std::move(value), std::move(attr), 0);
  }
  auto drop_empty = [](std::optional<Item>& i) {
    if (i && i->delta_len() == 0) i.reset();
  };
  drop_empty(before);
  drop_empty(middle);
  drop_empty(after);
  if (middle) {
    if (after && middle->can_merge(*after)) {
      middle->merge_right(*after);
      after.reset();
    }
    if (before && before->can_merge(*middle)) {
      before->merge_right(*middle);
      middle.reset();
    }
  } else if (before && after && before->can_merge(*after)) {
    before->merge_right(*after);
    after.reset();
  }
  std::vector<Item> pieces;
  for (auto* p : {&before, &middle, &after})
    if (*p) pieces.push_back(std::move(**p));
  if (pieces.empty()) {
    tree_.remove(leaf);
    return;
  }
  tree_.set(leaf, std::move(pieces[0]));
  btree::LeafHandle prev = leaf;
  for (std::size_t i = 1; i < pieces.size(); ++i) prev = tree_.insert_after(prev, std::move(pieces[i]));
}

// The deleted stretch [pos, end_pos) spans several items: each item in it
// has its data units deleted (a Retain becomes a pure delete, a Replace loses
// its value and keeps its own deletes). Returns the deletes not matched,
// those beyond this rope's end.
template <DeltaRopeValue V, DeltaAttr A>
std::uint64_t DeltaRope<V, A>::delete_stretch(std::uint64_t pos, std::uint64_t end_pos, std::uint64_t del) {
  std::optional<btree::LeafHandle> end = cut_at(end_pos);
  std::optional<btree::LeafHandle> start = cut_at(pos);
  std::uint64_t left_del = del;
  std::size_t emptied = 0;
  if (start) {
    tree_.update_range(*start, end, [&](Item& x) {
      if (left_del == 0) return;  // a pure delete at the end of the stretch stays
      std::uint64_t gone = x.data_len();
      if (gone > left_del) support::fatal("internal error: a deleted stretch is longer than its delete count");
      // A Retain's units are now deleted; a Replace's inserted units vanish
      // and its own deletes stay.
      x = Item::deletion(x.is_retain() ? x.as_retain().len : x.as_replace().delete_);
      left_del -= gone;
      if (x.delta_len() == 0) ++emptied;
    });
  }
  // Former pure inserts are now empty: remove them.
  for (auto h = start; emptied > 0 && h && h != end;) {
    auto next = tree_.next_leaf(*h);
    if (tree_.get(*h).delta_len() == 0) {
      tree_.remove(*h);
      --emptied;
    }
    h = next;
  }
  return left_del;
}

}  // namespace sevo

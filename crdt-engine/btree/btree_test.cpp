// Model-based tests: every kind of traits is driven by random operations and
// compared after each one with a plain std::vector, and every cached
// aggregate is checked against a recomputation.
#include "sevo/btree/btree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sevo::btree {
namespace {

// ---- Kind 1: counted elements (list state): each element counts 1. --------
using Counted = CountTraits<int>;
constexpr auto count_of = count_measure;

// ---- Kind 2: non-additive caches (child lists): first and last key, max. --
struct KeyCache {
  int first = 0;
  int last = 0;
  int max = 0;
  std::uint64_t count = 0;
  friend bool operator==(const KeyCache&, const KeyCache&) = default;
};
struct KeyTraits {
  using Elem = int;
  using Cache = KeyCache;
  static Cache leaf_cache(const Elem& e) { return {e, e, e, 1}; }
  static Cache combine(std::span<const Cache> cs) {
    Cache out{cs.front().first, cs.back().last, cs.front().max, 0};
    for (const Cache& c : cs) {
      out.max = std::max(out.max, c.max);
      out.count += c.count;
    }
    return out;
  }
};
// Finds the first element whose key is >= target (sorted trees only).
struct KeyAtLeast {
  int target;
  FindResult find_child(std::span<const KeyCache> cs) {
    for (std::size_t i = 0; i < cs.size(); ++i)
      if (cs[i].last >= target) return {i, true};
    return {cs.size() - 1, false};
  }
  LeafFind find_in_leaf(const int& e) { return {0, e >= target}; }
};

// ---- Kind 3: run-length elements (ropes): runs of one letter. -------------
struct LetterRun {
  char ch;
  std::uint64_t len;
  friend bool operator==(const LetterRun&, const LetterRun&) = default;
};
struct RunCache {
  std::uint64_t len = 0;   // letters
  std::uint64_t upper = 0; // upper-case letters: a second measure to descend by
  RunCache& operator+=(const RunCache& o) {
    len += o.len;
    upper += o.upper;
    return *this;
  }
  RunCache& operator-=(const RunCache& o) {
    len -= o.len;
    upper -= o.upper;
    return *this;
  }
  friend bool operator==(const RunCache&, const RunCache&) = default;
};
// Kept up to date by differences (additive); SlicedRunTraits below by
// recombining, so the model test covers both paths.
struct RunTraits {
  using Elem = LetterRun;
  using Cache = RunCache;
  static constexpr bool kAdditive = true;
  static Cache leaf_cache(const LetterRun& r) { return {r.len, std::isupper(r.ch) ? r.len : 0}; }
  static Cache combine(std::span<const Cache> cs) { return sum_of(cs); }
  static std::uint64_t rle_len(const LetterRun& r) { return r.len; }
  static bool can_merge(const LetterRun& l, const LetterRun& r) { return l.ch == r.ch; }
  static void merge_right(LetterRun& l, const LetterRun& r) { l.len += r.len; }
  static void merge_left(LetterRun& r, const LetterRun& l) { r.len += l.len; }
  static LetterRun split(LetterRun& r, std::uint64_t at) {
    LetterRun right{r.ch, r.len - at};
    r.len = at;
    return right;
  }
};
// The same runs, cut through `slice` instead of `split`.
struct SlicedRunTraits {
  using Elem = LetterRun;
  using Cache = RunCache;
  static Cache leaf_cache(const LetterRun& r) { return RunTraits::leaf_cache(r); }
  static Cache combine(std::span<const Cache> cs) { return RunTraits::combine(cs); }
  static std::uint64_t rle_len(const LetterRun& r) { return r.len; }
  static bool can_merge(const LetterRun& l, const LetterRun& r) { return l.ch == r.ch; }
  static void merge_right(LetterRun& l, const LetterRun& r) { l.len += r.len; }
  static void merge_left(LetterRun& r, const LetterRun& l) { r.len += l.len; }
  static LetterRun slice(const LetterRun& r, std::uint64_t from, std::uint64_t to) { return {r.ch, to - from}; }
};
auto run_len = [](const RunCache& c) { return c.len; };

template <class T>
std::vector<typename T::Elem> elems(const BTree<T>& t) {
  std::vector<typename T::Elem> out;
  for (const auto& e : t) out.push_back(e);
  return out;
}
template <class T>
std::string expand(const BTree<T>& t) {
  std::string s;
  for (const LetterRun& r : t) s.append(r.len, r.ch);
  return s;
}

TEST(BTreeShape, TwelfthChildSplitsIntoTwoOfSix) {
  BTree<Counted> t;
  for (int i = 0; i < 11; ++i) t.push_back(i);
  EXPECT_EQ(t.depth(), 1u);
  t.push_back(11);
  EXPECT_EQ(t.depth(), 2u);
  EXPECT_EQ(t.root_cache(), 12u);
  EXPECT_EQ(t.check_invariants(), "");
  // The two halves hold 6 each: the 7th element starts the second node, so
  // the entries before it on its path are just the first node's (6), while
  // the 6th element has its five siblings before it.
  auto entries_before = [&](std::size_t pos) {
    std::vector<std::uint64_t> seen;
    t.for_each_before(t.query_by(pos, count_of)->cursor.leaf, [&](std::uint64_t c) { seen.push_back(c); });
    return seen;
  };
  EXPECT_EQ(entries_before(6), std::vector<std::uint64_t>{6});
  EXPECT_EQ(entries_before(5), std::vector<std::uint64_t>(5, 1));
}

TEST(BTreeShape, BulkBuildGroupsTenPerNode) {
  std::vector<int> v(1000);
  for (int i = 0; i < 1000; ++i) v[i] = i;
  auto t = BTree<Counted>::from_elements(v);
  EXPECT_EQ(t.check_invariants(), "");
  EXPECT_EQ(t.depth(), 3u);  // 1000 leaves -> 100 -> 10 -> root
  EXPECT_EQ(elems(t), v);
  EXPECT_EQ(t.root_cache(), 1000u);
  // Stays a working tree after the build.
  for (int i = 0; i < 500; ++i) t.remove(*t.first_leaf());
  EXPECT_EQ(t.check_invariants(), "");
  EXPECT_EQ(t.size(), 500u);
}

TEST(BTreeHandles, StaleHandleIsDetected) {
  BTree<Counted> t;
  LeafHandle a = t.push_back(1);
  LeafHandle b = t.push_back(2);
  EXPECT_EQ(t.remove(a), 1);
  EXPECT_FALSE(t.is_live(a));
  EXPECT_EQ(t.try_get(a), nullptr);
  LeafHandle c = t.push_back(3);  // reuses a's slot with a new generation
  EXPECT_EQ(c.slot, a.slot);
  EXPECT_FALSE(t.is_live(a));
  EXPECT_TRUE(t.is_live(b));
  EXPECT_EQ(*t.try_get(c), 3);
  EXPECT_FALSE(t.is_live(LeafHandle{}));
  EXPECT_DEATH(t.get(a), "stale");
}

TEST(BTreeQuery, EmptyTreeFindsNothing) {
  BTree<RunTraits> t;
  EXPECT_FALSE(t.query_by(0, run_len));
  EXPECT_FALSE(t.first_leaf());
  EXPECT_EQ(t.begin(), t.end());
}

TEST(BTreeQuery, BoundaryBelongsToTheLaterElementAndEndIsNotFound) {
  BTree<RunTraits> t;
  t.push_back({'a', 2});
  t.push_back({'B', 3});
  struct Case {
    std::uint64_t pos;
    LetterRun elem;
    std::uint64_t offset;
    bool found;
  };
  for (Case c : {Case{0, {'a', 2}, 0, true}, Case{2, {'B', 3}, 0, true}, Case{4, {'B', 3}, 2, true},
                 Case{5, {'B', 3}, 3, false}, Case{9, {'B', 3}, 7, false}}) {
    auto r = t.query_by(c.pos, run_len);
    ASSERT_TRUE(r) << c.pos;
    EXPECT_EQ(t.get(r->cursor.leaf), c.elem) << c.pos;
    EXPECT_EQ(r->cursor.offset, c.offset) << c.pos;
    EXPECT_EQ(r->found, c.found) << c.pos;
  }
  // By the second measure: only upper-case letters count.
  auto r = t.query_by(1, [](const RunCache& c) { return c.upper; });
  EXPECT_EQ(t.get(r->cursor.leaf).ch, 'B');
  EXPECT_EQ(r->cursor.offset, 1u);
}

// A query that descends by one measure and sums another on the way down.
struct ByLenCountingUpper {
  std::uint64_t left;
  std::uint64_t upper_before = 0;
  FindResult find_child(std::span<const RunCache> cs) {
    for (std::size_t i = 0; i < cs.size(); ++i) {
      if (left < cs[i].len) return {i, true};
      left -= cs[i].len;
      upper_before += cs[i].upper;
    }
    return {cs.size() - 1, false};
  }
  LeafFind find_in_leaf(const LetterRun& r) {
    if (std::isupper(r.ch)) upper_before += std::min(left, r.len);
    return {left, left < r.len};
  }
};

TEST(BTreeQuery, QueryObjectKeepsWhatItGathered) {
  BTree<RunTraits> t;
  for (int i = 0; i < 300; ++i) t.push_back({i % 3 ? 'a' : 'B', 2});
  // The pushes merge into B2 a4 B2 a4 ...: position 301 is one letter into
  // the 51st B run, after 50 whole B runs (100 letters).
  ByLenCountingUpper q{301};
  auto r = t.query(q);
  ASSERT_TRUE(r && r->found);
  EXPECT_EQ(r->cursor.offset, 1u);
  EXPECT_EQ(q.upper_before, 101u);
}

TEST(BTreeInsert, MergesAtEdgesSplitsInsideAndReportsMovedLeaves) {
  BTree<RunTraits> t;
  LeafHandle a = t.push_back({'a', 4});
  std::vector<LeafHandle> moved;
  auto on_moved = [&](LeafHandle h) { moved.push_back(h); };
  // At the end: merge right.
  t.insert_at({a, 4}, {'a', 1}, on_moved);
  EXPECT_EQ(t.size(), 1u);
  // At the start: merge left.
  Cursor c = t.insert_at({a, 0}, {'a', 1}, on_moved);
  EXPECT_EQ(c, (Cursor{a, 0}));
  EXPECT_EQ(expand(t), "aaaaaa");
  EXPECT_TRUE(moved.empty());
  // Inside, not mergeable: cut, and the right part's leaf is reported.
  c = t.insert_at({a, 2}, {'b', 1}, on_moved);
  EXPECT_EQ(expand(t), "aabaaaa");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(t.get(moved[0]), (LetterRun{'a', 4}));
  EXPECT_EQ(t.get(c.leaf), (LetterRun{'b', 1}));
  EXPECT_EQ(t.check_invariants(), "");
}

TEST(BTreeDrain, CutsBoundaryElementsAndReturnsTheRemovedInOrder) {
  BTree<RunTraits> t;
  t.push_back({'a', 3});
  t.push_back({'b', 3});
  t.push_back({'c', 3});
  auto from = t.query_by(1, run_len)->cursor;
  auto to = t.query_by(7, run_len)->cursor;
  auto out = t.drain(from, to);
  EXPECT_EQ(out, (std::vector<LetterRun>{{'a', 2}, {'b', 3}, {'c', 1}}));
  EXPECT_EQ(expand(t), "acc");
  EXPECT_EQ(t.check_invariants(), "");
  // A range inside one element.
  from = t.query_by(1, run_len)->cursor;
  to = t.query_by(2, run_len)->cursor;
  EXPECT_EQ(t.drain(from, to), (std::vector<LetterRun>{{'c', 1}}));
  EXPECT_EQ(expand(t), "ac");
  // An empty range removes nothing; a reversed one stops the program.
  from = t.query_by(1, run_len)->cursor;
  EXPECT_TRUE(t.drain(from, from).empty());
  EXPECT_DEATH(t.drain(from, t.query_by(0, run_len)->cursor), "ends before it starts");
  // Reversed inside one element: the cut at `to` must not hide it.
  BTree<RunTraits> one;
  LeafHandle run = one.push_back({'a', 5});
  EXPECT_DEATH(one.drain({run, 3}, {run, 1}), "ends before it starts");
}

TEST(BTreeNavigation, NextAndPrevWalkAcrossNodes) {
  BTree<Counted> t;
  std::vector<LeafHandle> hs;
  for (int i = 0; i < 200; ++i) hs.push_back(t.push_back(i));
  for (int i = 0; i < 200; ++i) {
    auto n = t.next_leaf(hs[i]);
    auto p = t.prev_leaf(hs[i]);
    EXPECT_EQ(n.has_value(), i < 199);
    EXPECT_EQ(p.has_value(), i > 0);
    if (n) {
      EXPECT_EQ(*n, hs[i + 1]);
    }
    if (p) {
      EXPECT_EQ(*p, hs[i - 1]);
    }
  }
  int k = 77;
  for (auto it = t.iter_from(hs[77]); it != t.end(); ++it) EXPECT_EQ(*it, k++);
  EXPECT_EQ(k, 200);
}

// Random operations against a vector, for counted elements: the list state's
// use (insert at index, remove at index, remove a range, position of a leaf).
TEST(BTreeModel, CountedElementsMatchAVector) {
  std::mt19937 rng(7);
  BTree<Counted> t;
  std::vector<int> model;
  std::vector<LeafHandle> handles;  // parallel to model
  std::size_t max_depth = 0;
  for (int step = 0; step < 6000; ++step) {
    // Alternate growing and shrinking phases so that deep trees form and
    // thin nodes get refilled and merged.
    bool grow = (step / 1500) % 2 == 0;
    int op = rng() % 10;
    if (op < (grow ? 8 : 3) || model.empty()) {
      std::size_t pos = rng() % (model.size() + 1);
      int v = static_cast<int>(rng());
      LeafHandle h;
      if (pos == model.size()) {
        h = t.push_back(v);
      } else {
        auto r = t.query_by(pos, count_of);
        h = t.insert_before(r->cursor.leaf, v);
      }
      model.insert(model.begin() + pos, v);
      handles.insert(handles.begin() + pos, h);
    } else if (op < (grow ? 9 : 7)) {
      std::size_t pos = rng() % model.size();
      LeafHandle h = handles[pos];
      EXPECT_EQ(t.position_of(h, count_of), pos);
      EXPECT_EQ(t.remove(h), model[pos]);
      EXPECT_FALSE(t.is_live(h));
      model.erase(model.begin() + pos);
      handles.erase(handles.begin() + pos);
    } else {
      std::size_t a = rng() % model.size();
      std::size_t b = a + rng() % std::min<std::size_t>(grow ? 6 : 25, model.size() - a + 1);
      Cursor from = {handles[a], 0};
      Cursor to = b == model.size() ? Cursor{handles.back(), 1} : Cursor{handles[b], 0};
      auto out = t.drain(from, to);
      EXPECT_EQ(out, std::vector<int>(model.begin() + a, model.begin() + b));
      model.erase(model.begin() + a, model.begin() + b);
      handles.erase(handles.begin() + a, handles.begin() + b);
    }
    ASSERT_EQ(t.check_invariants(), "") << "step " << step;
    ASSERT_EQ(t.size(), model.size());
    if (step % 50 == 0) {
      ASSERT_EQ(elems(t), model);
    }
    max_depth = std::max(max_depth, t.depth());
  }
  EXPECT_EQ(elems(t), model);
  EXPECT_GE(max_depth, 3u);
}

// Sorted insertion with a non-additive cache (first/last key, max).
TEST(BTreeModel, KeyedElementsMatchASortedVector) {
  std::mt19937 rng(11);
  BTree<KeyTraits> t;
  std::vector<int> model;
  for (int step = 0; step < 3000; ++step) {
    if (rng() % 3 != 0 || model.empty()) {
      int k = static_cast<int>(rng() % 100000);
      auto r = t.query(KeyAtLeast{k});
      if (!r || !r->found)
        t.push_back(k);
      else
        t.insert_before(r->cursor.leaf, k);
      model.insert(std::lower_bound(model.begin(), model.end(), k), k);
    } else {
      int k = model[rng() % model.size()];
      auto r = t.query(KeyAtLeast{k});
      ASSERT_TRUE(r && r->found);
      EXPECT_EQ(t.remove(r->cursor.leaf), k);
      model.erase(std::lower_bound(model.begin(), model.end(), k));
    }
    ASSERT_EQ(t.check_invariants(), "") << "step " << step;
    if (!model.empty()) {
      EXPECT_EQ(t.root_cache().first, model.front());
      EXPECT_EQ(t.root_cache().last, model.back());
      EXPECT_EQ(t.root_cache().max, model.back());
    }
  }
  EXPECT_EQ(elems(t), model);
}

// Run-length elements: inserts at letter positions (merging or cutting),
// range drains, and leaf updates, against the expanded string.
template <class Traits>
void runs_match_an_expanded_string(unsigned seed) {
  std::mt19937 rng(seed);
  BTree<Traits> t;
  std::string model;
  const std::string letters = "aaBc";
  std::size_t max_depth = 0;
  for (int step = 0; step < 6000; ++step) {
    bool grow = (step / 1500) % 2 == 0;
    int op = rng() % 10;
    if (op < (grow ? 8 : 3) || model.empty()) {
      std::size_t pos = rng() % (model.size() + 1);
      LetterRun r{letters[rng() % letters.size()], 1 + rng() % 4};
      std::vector<LeafHandle> moved;
      auto at = t.query_by(pos, run_len);
      Cursor c = t.insert_at(at ? at->cursor : Cursor{}, r, [&](LeafHandle h) { moved.push_back(h); });
      model.insert(pos, std::string(r.len, r.ch));
      // The cursor returned is where the new run begins.
      EXPECT_EQ(t.position_of(c.leaf, run_len) + c.offset, pos);
      for (LeafHandle h : moved) {
        EXPECT_TRUE(t.is_live(h));
      }
    } else if (op < 9) {
      std::size_t a = rng() % model.size();
      std::size_t b = a + rng() % std::min<std::size_t>(40, model.size() - a + 1);
      auto from = t.query_by(a, run_len)->cursor;
      auto to = t.query_by(b, run_len)->cursor;
      auto out = t.drain(from, to);
      std::string removed;
      for (const LetterRun& r : out) removed.append(r.len, r.ch);
      EXPECT_EQ(removed, model.substr(a, b - a));
      model.erase(a, b - a);
    } else if (rng() % 2) {
      // Grow one run in place through update().
      auto at = t.query_by(rng() % model.size(), run_len);
      std::size_t start = t.position_of(at->cursor.leaf, run_len);
      char ch = t.get(at->cursor.leaf).ch;
      t.update(at->cursor.leaf, [](LetterRun& r) { r.len += 2; });
      model.insert(start, std::string(2, ch));
    } else {
      // Grow up to 30 neighbouring runs by one each through update_range().
      auto first = t.query_by(rng() % model.size(), run_len)->cursor.leaf;
      std::optional<LeafHandle> end = first;
      std::vector<std::pair<std::size_t, char>> grown;
      for (std::size_t k = rng() % 30; k > 0 && end; --k) {
        grown.push_back({t.position_of(*end, run_len), t.get(*end).ch});
        end = t.next_leaf(*end);
      }
      t.update_range(first, end, [](LetterRun& r) { r.len += 1; });
      for (auto it = grown.rbegin(); it != grown.rend(); ++it) model.insert(it->first, 1, it->second);
    }
    ASSERT_EQ(t.check_invariants(), "") << "step " << step;
    ASSERT_EQ(t.root_cache().len, model.size());
    if (step % 50 == 0) {
      ASSERT_EQ(expand(t), model);
    }
    max_depth = std::max(max_depth, t.depth());
  }
  EXPECT_EQ(expand(t), model);
  EXPECT_GE(max_depth, 3u);
}

TEST(BTreeModel, RunsMatchAnExpandedString) {
  runs_match_an_expanded_string<RunTraits>(3);
  runs_match_an_expanded_string<SlicedRunTraits>(4);
}

TEST(BTreeCopy, CopyIsIndependentAndKeepsHandles) {
  BTree<Counted> t;
  std::vector<LeafHandle> hs;
  for (int i = 0; i < 50; ++i) hs.push_back(t.push_back(i));
  BTree<Counted> u = t;
  u.remove(hs[10]);
  EXPECT_TRUE(t.is_live(hs[10]));
  EXPECT_FALSE(u.is_live(hs[10]));
  EXPECT_EQ(u.get(hs[11]), 11);
  EXPECT_EQ(t.size(), 50u);
  EXPECT_EQ(u.check_invariants(), "");
}

}  // namespace
}  // namespace sevo::btree

#include "sevo/delta/delta_rope.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sevo/delta/array_vec.h"
#include "sevo/delta/string_slice.h"

namespace sevo {
namespace {

// A style map standing in for the text attribute: later styles replace the
// same keys of earlier ones.
struct Styles {
  std::map<std::string, std::string> m;
  bool is_empty() const { return m.empty(); }
  void compose(const Styles& later) {
    for (const auto& [k, v] : later.m) m[k] = v;
  }
  friend bool operator==(const Styles&, const Styles&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Styles& s) {
    os << '{';
    for (const auto& [k, v] : s.m) os << k << ':' << v << ';';
    return os << '}';
  }
};
const Styles kPlain{};
const Styles kBold{{{"bold", "true"}}};
const Styles kItalic{{{"italic", "true"}}};

using TextRope = TextDeltaRope<Styles>;
using TextItem = TextRope::Item;
using Values = ArrayVec<int, kListDeltaRun>;
using ListRope = ListDeltaRope<int>;
using ListItem = ListRope::Item;

TextItem ret(std::uint64_t n, Styles a = {}) { return TextItem::retain(n, std::move(a)); }
TextItem rep(std::string_view v, std::uint64_t del = 0, Styles a = {}) {
  return TextItem::replace(StringSlice(v), std::move(a), del);
}
TextItem del(std::uint64_t n) { return TextItem::deletion(n); }

TextRope rope_of(std::vector<TextItem> items) {
  TextRope r;
  for (auto& i : items) r.push(std::move(i));
  return r;
}
// Rope -> items, checked against the rope's structural invariants.
template <class Rope>
std::vector<typename Rope::Item> checked_items(const Rope& r) {
  EXPECT_EQ(r.tree().check_invariants(), "");
  auto items = r.items();
  for (const auto& i : items) EXPECT_GT(i.delta_len(), 0u) << "an empty item stayed in the rope";
  return items;
}

// ---- Items, lengths and debug text ----------------------------------------

TEST(DeltaItem, LengthsAndDebugText) {
  EXPECT_EQ(ret(3).len(), (Len{3, 3}));
  EXPECT_EQ(rep("ab", 5).len(), (Len{2, 7}));
  TextRope r = rope_of({ret(3), rep("ab", 5)});
  EXPECT_EQ(r.total(), (Len{5, 10}));
  std::ostringstream os;
  os << ret(3) << ' ' << rep("ab", 5) << ' ' << r.total();
  EXPECT_EQ(os.str(),
            "Retain { len: 3, attr: {} } Replace { value: ab, attr: {}, delete: 5 } Len { data_len: 5, delta_len: 10 }");
}

TEST(DeltaItem, SplitRule) {
  struct Case {
    TextItem item;
    std::uint64_t at;
    TextItem left, right;
  };
  std::vector<Case> cases = {
      {ret(5, kBold), 2, ret(2, kBold), ret(3, kBold)},
      {rep("abc", 2, kBold), 1, rep("a", 0, kBold), rep("bc", 2, kBold)},
      // Inside the deleted part: the whole value stays left; the right part
      // is a pure delete with the default attribute.
      {rep("abc", 2, kBold), 4, rep("abc", 1, kBold), rep("", 1)},
      {rep("abc", 2, kBold), 3, rep("abc", 0, kBold), rep("", 2)},
  };
  for (auto& c : cases) {
    TextItem left = c.item;
    TextItem right = left.split(c.at);
    EXPECT_EQ(left, c.left) << c.item << " at " << c.at;
    EXPECT_EQ(right, c.right) << c.item << " at " << c.at;
  }
}

// ---- Pushes ---------------------------------------------------------------

TEST(DeltaRopePush, MergesWithTheLastItemWhereTheRuleAllows) {
  struct Case {
    const char* name;
    std::vector<TextItem> pushed;
    std::vector<TextItem> want;
  };
  std::vector<Case> cases = {
      {"retain 0 does nothing", {ret(0)}, {}},
      {"an empty insert adds nothing", {ret(1), rep("")}, {ret(1)}},
      {"equal styles merge", {ret(2, kBold), ret(3, kBold)}, {ret(5, kBold)}},
      {"different styles stay apart", {ret(2, kItalic), ret(3, kBold)}, {ret(2, kItalic), ret(3, kBold)}},
      {"retain and replace never merge", {ret(2), rep("a")}, {ret(2), rep("a")}},
      {"owned text without room stays apart", {rep("ab"), rep("c")}, {rep("ab"), rep("c")}},
  };
  for (auto& c : cases) EXPECT_EQ(checked_items(rope_of(c.pushed)), c.want) << c.name;

  // A value made with room takes the next insert at its end.
  StringSlice roomy;
  roomy.extend("ab");
  TextRope r;
  r.push_insert(roomy, kPlain);
  r.push_insert(StringSlice("c"));
  EXPECT_EQ(checked_items(r), std::vector<TextItem>{rep("abc")});
}

TEST(DeltaRopePush, TouchingSlicesOfOneBufferMerge) {
  AppendOnlyBytes buf;
  buf.push_str("abcdef");
  TextRope r;
  r.push_insert(StringSlice(buf.slice(0, 2)));
  r.push_insert(StringSlice(buf.slice(2, 4)));
  EXPECT_EQ(checked_items(r), std::vector<TextItem>{rep("abcd")});
  EXPECT_TRUE(r.items()[0].as_replace().value.is_shared());
  // A slice and owned text never merge, whatever the owned text's room.
  StringSlice roomy;
  roomy.extend("ef");
  r.push_insert(roomy);
  EXPECT_EQ(checked_items(r).size(), 2u);
}

TEST(DeltaRopePush, DeleteJoinsTheLastReplaceWhateverItsStyle) {
  TextRope r = rope_of({rep("ab", 0, kBold)});
  r.push_delete(3);
  EXPECT_EQ(checked_items(r), std::vector<TextItem>{rep("ab", 3, kBold)});
  TextRope s = rope_of({ret(1)});
  s.push_delete(2);
  EXPECT_EQ(checked_items(s), (std::vector<TextItem>{ret(1), del(2)}));
}

TEST(DeltaRopeTree, TwelveItemsThatDoNotMergeSplitTheRoot) {
  TextRope r;
  r.push(rep("ab", 5, kItalic));
  EXPECT_EQ(r.tree().size(), 1u);
  EXPECT_EQ(r.total(), (Len{2, 7}));
  for (int i = 1; i < 11; ++i) r.push(ret(1, i % 2 ? kBold : kItalic));
  EXPECT_EQ(r.tree().depth(), 1u);
  r.push(ret(1, kBold));
  EXPECT_EQ(r.tree().size(), 12u);
  EXPECT_EQ(r.tree().depth(), 2u);
  EXPECT_EQ(r.total(), (Len{13, 18}));
  EXPECT_EQ(r.tree().check_invariants(), "");
  // Two nodes of 6: the 7th item's path passes only the first node's entry.
  std::vector<Len> before;
  r.tree().for_each_before(r.query(7)->cursor.leaf, [&](const Len& l) { before.push_back(l); });
  EXPECT_EQ(before, std::vector<Len>{(Len{7, 12})});
  // An append that merges into the last item keeps the leaves and raises
  // every total on its path.
  r.push(ret(4, kBold));
  EXPECT_EQ(r.tree().size(), 12u);
  EXPECT_EQ(r.total(), (Len{17, 22}));
  EXPECT_EQ(r.items().back(), ret(5, kBold));
  EXPECT_EQ(r.tree().check_invariants(), "");
}

// ---- Chop -----------------------------------------------------------------

TEST(DeltaRopeChop, DropsTrailingPlainRetains) {
  TextRope a = rope_of({rep("a"), ret(2, kBold), ret(3)});
  a.chop();
  EXPECT_EQ(checked_items(a), (std::vector<TextItem>{rep("a"), ret(2, kBold)}));
  TextRope b = rope_of({ret(4)});
  b.chop();
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.len(), 0u);
}

// ---- Query ----------------------------------------------------------------

TEST(DeltaRopeQuery, PositionsCountDataUnits) {
  struct Case {
    std::vector<TextItem> items;
    std::uint64_t pos;
    std::size_t item_index;
    std::uint64_t offset;
    bool found;
  };
  std::vector<Case> cases = {
      {{ret(3), rep("ab", 5), ret(4)}, 0, 0, 0, true},
      {{ret(3), rep("ab", 5), ret(4)}, 3, 1, 0, true},
      {{ret(3), rep("ab", 5), ret(4)}, 5, 2, 0, true},
      {{ret(3), rep("ab", 5), ret(4)}, 9, 2, 4, false},
      // A pure delete occupies no position and is passed over.
      {{ret(2), del(3), ret(4)}, 2, 2, 0, true},
      {{ret(2), del(3), ret(4)}, 6, 2, 4, false},
  };
  for (auto& c : cases) {
    TextRope r = rope_of(c.items);
    auto q = r.query(c.pos);
    ASSERT_TRUE(q);
    EXPECT_EQ(r.tree().get(q->cursor.leaf), c.items[c.item_index]) << "pos " << c.pos;
    EXPECT_EQ(q->cursor.offset, c.offset) << "pos " << c.pos;
    EXPECT_EQ(q->found, c.found) << "pos " << c.pos;
  }
  EXPECT_FALSE(TextRope().query(0));
}

// ---- Insertion ------------------------------------------------------------

TEST(DeltaRopeInsert, AbsorbsMergesOrSplits) {
  StringSlice roomy;
  roomy.extend("abc");
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    std::uint64_t pos;
    TextItem item;
    std::vector<TextItem> want;
  };
  std::vector<Case> cases = {
      {"retain into retain", {ret(4, kBold)}, 2, ret(3, kBold), {ret(7, kBold)}},
      {"pure delete into pure delete", {ret(1), del(2)}, 1, del(3), {ret(1), del(5)}},
      {"replace into a replace with room",
       {TextItem::replace(roomy, {}, 1)},
       1,
       rep("XY", 2),
       {rep("aXYbc", 3)}},
      {"no room: cut and put between", {rep("abc")}, 1, rep("X"), {rep("a"), rep("X"), rep("bc")}},
      {"in front of a retain", {ret(3)}, 0, rep("X"), {rep("X"), ret(3)}},
      {"at the end", {ret(3)}, 3, rep("X"), {ret(3), rep("X")}},
      {"inside a retain", {ret(3)}, 1, rep("X"), {ret(1), rep("X"), ret(2)}},
  };
  for (auto& c : cases) {
    TextRope r = rope_of(c.items);
    r.insert_at(c.pos, c.item);
    EXPECT_EQ(checked_items(r), c.want) << c.name;
  }
  TextRope padded;
  padded.insert_value(3, StringSlice("q"));
  EXPECT_EQ(checked_items(padded), (std::vector<TextItem>{ret(3), rep("q")}));
}

// ---- Iterator -------------------------------------------------------------

TEST(DeltaRopeIter, AdvanceCutsTheCurrentCopyOnly) {
  TextRope r = rope_of({ret(2), rep("xy", 1)});
  auto it = r.iter();
  ASSERT_TRUE(it.advance(3));
  ASSERT_NE(it.peek(), nullptr);
  EXPECT_EQ(*it.peek(), rep("y", 1));
  EXPECT_EQ(checked_items(r), (std::vector<TextItem>{ret(2), rep("xy", 1)}));

  auto end = r.iter();
  EXPECT_TRUE(end.advance(5));
  EXPECT_EQ(end.peek(), nullptr);

  auto over = r.iter();
  auto res = over.advance(6);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), 1u);

  auto zero = r.iter();
  EXPECT_TRUE(zero.advance(0));
  EXPECT_EQ(*zero.peek(), ret(2));
  // Into the deleted part of a pure delete.
  TextRope d = rope_of({del(4)});
  auto di = d.iter();
  ASSERT_TRUE(di.advance(1));
  EXPECT_EQ(*di.peek(), del(3));
}

TEST(DeltaRopeIter, WalksItemsInOrder) {
  std::vector<TextItem> items;
  TextRope r;
  for (int i = 0; i < 100; ++i) {
    items.push_back(i % 2 ? ret(i + 1, kBold) : rep(std::string(1, char('a' + i % 26)), i % 3));
    r.push(items.back());
  }
  auto it = r.iter();
  for (const auto& want : items) EXPECT_EQ(it.next(), want);
  EXPECT_FALSE(it.next());
}

// ---- Builder --------------------------------------------------------------

TEST(DeltaRopeBuilder, ListRunsOfAtMostEightValues) {
  ListDeltaMeta plain;
  ListRope r = ListDeltaRopeBuilder<int>()
                   .insert(Values{1, 2, 3, 4, 5}, plain)
                   .insert(Values{6, 7, 8, 9}, plain)
                   .delete_(2)
                   .build();
  EXPECT_EQ(checked_items(r), (std::vector<ListItem>{ListItem::replace(Values{1, 2, 3, 4, 5}, plain, 0),
                                                      ListItem::replace(Values{6, 7, 8, 9}, plain, 2)}));
  ListRope s = ListDeltaRopeBuilder<int>().retain(2, {true}).retain(3).build();
  EXPECT_EQ(checked_items(s), (std::vector<ListItem>{ListItem::retain(2, {true}), ListItem::retain(3)}));
  // An insert followed by a delete at the same point is one item.
  ListRope t = ListDeltaRopeBuilder<int>().retain(1).insert(Values{7}).delete_(1).build();
  EXPECT_EQ(checked_items(t), (std::vector<ListItem>{ListItem::retain(1), ListItem::replace(Values{7}, {}, 1)}));
}

// ---- Composition: golden cases --------------------------------------------

TEST(DeltaRopeCompose, GoldenCases) {
  struct Case {
    const char* name;
    std::vector<TextItem> earlier, later, want;
  };
  std::vector<Case> cases = {
      {"into empty copies", {}, {ret(1), rep("ab", 2)}, {ret(1), rep("ab", 2)}},
      {"empty later changes nothing", {ret(1), rep("ab", 2)}, {}, {ret(1), rep("ab", 2)}},
      // 'a' keeps the room of 'abc', so the pieces merge back into one.
      {"delete inside an insert", {rep("abc")}, {ret(1), del(1)}, {rep("ac")}},
      {"replace inside a retain", {ret(5)}, {ret(1), rep("X", 2)}, {ret(1), rep("X", 2), ret(2)}},
      {"deletes beyond an insert", {rep("ab")}, {del(4)}, {del(2)}},
      {"delete across items",
       {ret(2), rep("xy"), ret(3)},
       {ret(1), rep("Z", 4)},
       {ret(1), del(1), del(1), rep("Z"), ret(2)}},
      {"retain padded then styled", {ret(3)}, {ret(5, kBold)}, {ret(5, kBold)}},
      {"styled retains are not merged", {ret(2, kBold), ret(3)}, {ret(5, kBold)}, {ret(2, kBold), ret(3, kBold)}},
      {"style covers insert and padding", {rep("ab")}, {ret(4, kBold)}, {rep("ab", 0, kBold), ret(2, kBold)}},
      {"insert at the end is appended", {rep("ab")}, {ret(2), rep("c")}, {rep("ab"), rep("c")}},
      {"replace at the end is pushed as is", {rep("ab")}, {ret(2), rep("c", 3)}, {rep("ab"), rep("c", 3)}},
      {"plain retain still pads", {rep("ab")}, {ret(5)}, {rep("ab"), ret(3)}},
      {"later starts beyond the end", {ret(4)}, {ret(6), rep("q")}, {ret(6), rep("q")}},
  };
  for (auto& c : cases) {
    TextRope a = rope_of(c.earlier);
    a.compose(rope_of(c.later));
    EXPECT_EQ(checked_items(a), c.want) << c.name << ": got " << a;
  }
}

TEST(DeltaRopeCompose, ListFromMoveIsOred) {
  ListRope a;
  a.push_retain(2);
  ListRope b;
  b.push_retain(2, {true});
  a.compose(b);
  EXPECT_EQ(checked_items(a), std::vector<ListItem>{ListItem::retain(2, {true})});
}

TEST(DeltaRopeCompose, ComposeReplaceAdvancesByTheValue) {
  TextRope a = rope_of({ret(5)});
  std::uint64_t pos = 2;
  a.compose_replace(StringSlice("xyz"), {}, 1, pos);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(checked_items(a), (std::vector<TextItem>{ret(2), rep("xyz", 1), ret(2)}));
  // A position past the end pads first.
  std::uint64_t far = 9;
  a.compose_replace(StringSlice("q"), {}, 0, far);
  EXPECT_EQ(far, 10u);
  EXPECT_EQ(a.len(), 10u);
}

TEST(DeltaRopeCompose, WithItself) {
  TextRope a = rope_of({ret(1), rep("ab")});
  TextRope want = a;
  want.compose(TextRope(a));
  a.compose(a);
  EXPECT_EQ(a, want);
}

// ---- Composition: differential against sequential application -----------

// One unit of a sequence with its attribute.
template <class U, class A>
struct Unit {
  U u;
  A attr;
  friend bool operator==(const Unit&, const Unit&) = default;
};

std::vector<std::string> units_of(const StringSlice& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.len_unicode(); ++i) out.push_back(std::string(s.slice(i, i + 1).as_str()));
  return out;
}
std::vector<int> units_of(const Values& v) { return {v.begin(), v.end()}; }

// Applies a rope to a sequence (which must be long enough for its retains
// and deletes).
template <class U, class V, class A>
std::vector<Unit<U, A>> apply_to(const DeltaRope<V, A>& rope, const std::vector<Unit<U, A>>& base) {
  std::vector<Unit<U, A>> out;
  std::size_t i = 0;
  for (const auto& item : rope.items()) {
    if (item.is_retain()) {
      for (std::uint64_t k = 0; k < item.as_retain().len; ++k) {
        Unit<U, A> unit = base.at(i++);
        unit.attr.compose(item.as_retain().attr);
        out.push_back(unit);
      }
    } else {
      for (auto& u : units_of(item.as_replace().value)) out.push_back({u, item.as_replace().attr});
      i += item.as_replace().delete_;
      EXPECT_LE(i, base.size());
    }
  }
  for (; i < base.size(); ++i) out.push_back(base[i]);
  return out;
}

struct TextGen {
  std::mt19937& rng;
  AppendOnlyBytes buffer{};
  StringSlice value() {
    static const char* pieces[] = {"a", "b", "c", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string s;
    for (std::size_t n = 1 + rng() % 3; n > 0; --n) s += pieces[rng() % 6];
    switch (rng() % 3) {
      case 0:
        return StringSlice(s);
      case 1: {
        StringSlice roomy;  // made by the rope's default: merges and takes inserts
        roomy.extend(s);
        return roomy;
      }
      default: {
        // Consecutive slices of one buffer touch and merge.
        std::size_t start = buffer.len();
        buffer.push_str(s);
        return StringSlice(buffer.slice(start, buffer.len()));
      }
    }
  }
  Styles attr() {
    switch (rng() % 4) {
      case 0:
        return kBold;
      case 1:
        return kItalic;
      case 2:
        return Styles{{{"bold", "false"}}};
      default:
        return {};
    }
  }
};
struct ListGen {
  std::mt19937& rng;
  int next = 0;
  Values value() {
    Values v;
    for (std::size_t n = 1 + rng() % 4; n > 0; --n) v.push(++next);
    return v;
  }
  ListDeltaMeta attr() { return {rng() % 4 == 0}; }
};

// A random rope acting on a sequence of `input` units.
template <class V, class A, class Gen>
DeltaRope<V, A> random_rope(Gen& g, std::uint64_t input, std::size_t max_steps = 8) {
  DeltaRope<V, A> r;
  std::uint64_t used = 0;
  for (std::size_t n = g.rng() % max_steps; n > 0; --n) {
    std::uint64_t left = input - used;
    switch (g.rng() % 4) {
      case 0:
      case 1:
        if (left > 0) {
          std::uint64_t k = 1 + g.rng() % std::min<std::uint64_t>(left, 5);
          r.push_retain(k, g.rng() % 3 == 0 ? g.attr() : A{});
          used += k;
        }
        break;
      case 2:
        r.push_insert(g.value(), g.attr());
        break;
      default:
        if (left > 0) {
          std::uint64_t k = 1 + g.rng() % std::min<std::uint64_t>(left, 4);
          r.push_delete(k);
          used += k;
        }
    }
  }
  return r;
}

template <class U, class V, class A, class Gen>
void differential(Gen& g, std::vector<Unit<U, A>> base, int rounds, std::size_t earlier_steps = 8,
                  std::size_t later_steps = 8) {
  for (int round = 0; round < rounds; ++round) {
    auto a = random_rope<V, A>(g, base.size(), earlier_steps);
    auto mid = apply_to(a, base);
    auto b = random_rope<V, A>(g, mid.size(), later_steps);
    auto want = apply_to(b, mid);
    DeltaRope<V, A> c = a;
    c.compose(b);
    checked_items(c);
    ASSERT_EQ(apply_to(c, base), want) << "round " << round << "\n a = " << a << "\n b = " << b << "\n c = " << c;
  }
}

TEST(DeltaRopeCompose, EqualsApplyingBothOnRandomStrings) {
  std::mt19937 rng(5);
  TextGen g{rng};
  std::vector<Unit<std::string, Styles>> base;
  for (int i = 0; i < 30; ++i) base.push_back({std::string(1, char('A' + i % 26)), {}});
  differential<std::string, StringSlice, Styles>(g, base, 3000);
}

TEST(DeltaRopeCompose, EqualsApplyingBothOnRandomLists) {
  std::mt19937 rng(9);
  ListGen g{rng};
  std::vector<Unit<int, ListDeltaMeta>> base;
  for (int i = 0; i < 30; ++i) base.push_back({-i, {}});
  differential<int, Values, ListDeltaMeta>(g, base, 3000);
}

// Earlier ropes of a few hundred items sit in trees of several levels, so
// cuts, rewrites and removals cross node boundaries and rebalance nodes.
TEST(DeltaRopeCompose, EqualsApplyingBothOnDeepRopes) {
  std::mt19937 rng(21);
  TextGen tg{rng};
  std::vector<Unit<std::string, Styles>> text_base(600, {"_", {}});
  differential<std::string, StringSlice, Styles>(tg, text_base, 40, 400, 60);
  ListGen lg{rng};
  std::vector<Unit<int, ListDeltaMeta>> list_base;
  for (int i = 0; i < 600; ++i) list_base.push_back({-i, {}});
  differential<int, Values, ListDeltaMeta>(lg, list_base, 40, 400, 60);
}

// Advancing by random steps: the current item is always what is left of the
// rope's item at that delta offset, unit for unit.
TEST(DeltaRopeIter, AdvanceMatchesAFlatWalk) {
  std::mt19937 rng(17);
  TextGen g{rng};
  // A flat unit: kind ('r' kept, 'i' inserted, 'd' deleted) and text.
  using Flat = std::vector<std::pair<char, std::string>>;
  auto flatten = [](const TextItem& item) {
    Flat out;
    if (item.is_retain()) {
      out.assign(item.as_retain().len, {'r', ""});
      return out;
    }
    for (auto& u : units_of(item.as_replace().value)) out.push_back({'i', u});
    out.insert(out.end(), item.as_replace().delete_, {'d', ""});
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    TextRope r = random_rope<StringSlice, Styles>(g, 20);
    std::vector<std::size_t> ends;  // delta offset where each item ends
    std::vector<Flat> flats;
    for (const auto& item : r.items()) {
      flats.push_back(flatten(item));
      ends.push_back((ends.empty() ? 0 : ends.back()) + flats.back().size());
    }
    std::uint64_t total = ends.empty() ? 0 : ends.back();
    auto it = r.iter();
    std::uint64_t at = 0;
    while (true) {
      std::uint64_t step = rng() % 5;
      auto res = it.advance(step);
      at += step;
      if (at > total) {
        ASSERT_FALSE(res);
        EXPECT_EQ(res.error(), at - total);
        break;
      }
      ASSERT_TRUE(res);
      if (at == total) {
        EXPECT_EQ(it.peek(), nullptr);
        break;
      }
      std::size_t k = std::upper_bound(ends.begin(), ends.end(), at) - ends.begin();
      std::size_t start = k == 0 ? 0 : ends[k - 1];
      Flat want(flats[k].begin() + (at - start), flats[k].end());
      ASSERT_NE(it.peek(), nullptr);
      ASSERT_EQ(flatten(*it.peek()), want) << "rope " << r << " at " << at;
    }
  }
}

// Many small deltas composed one after another into one, as event diffs are
// accumulated: the result still equals applying them in turn.
TEST(DeltaRopeCompose, LongChainsOfSmallDeltas) {
  std::mt19937 rng(13);
  TextGen g{rng};
  std::vector<Unit<std::string, Styles>> base(50, {"_", {}});
  auto seq = base;
  TextRope acc;
  for (int i = 0; i < 400; ++i) {
    TextRope d = random_rope<StringSlice, Styles>(g, seq.size());
    seq = apply_to(d, seq);
    acc.compose(d);
    if (i % 20 == 0) {
      ASSERT_EQ(apply_to(acc, base), seq) << "after " << i;
      checked_items(acc);
    }
  }
  EXPECT_EQ(apply_to(acc, base), seq);
}

}  // namespace
}  // namespace sevo

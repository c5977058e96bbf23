#include "sevo/richtext/id_to_cursor.h"

#include <algorithm>

namespace sevo::richtext {
namespace {

uint64_t set_len(const InsertSet& s) {
  uint64_t n = 0;
  for (const InsertEntry& e : s) n += e.len;
  return n;
}

// Offsets [from, to) of the set now live in `leaf`; neighbours on one leaf
// join. Edits only the entries the range touches. Requires from < to <= the
// set's length.
void update_set(InsertSet& set, uint64_t from, uint64_t to, btree::LeafHandle leaf) {
  if (from >= to) return;
  std::size_t lo = 0;
  uint64_t lo_start = 0;
  while (lo < set.size() && lo_start + set[lo].len <= from) lo_start += set[lo++].len;
  if (lo == set.size()) return;
  std::size_t hi = lo;  // last entry the range touches
  uint64_t hi_start = lo_start;
  while (hi + 1 < set.size() && hi_start + set[hi].len < to) hi_start += set[hi++].len;
  const uint64_t hi_end = hi_start + set[hi].len;

  // At most three entries replace [lo, hi]: the head of the first, the moved
  // ids, the tail of the last.
  InsertEntry rep[3];
  std::size_t n = 0;
  auto add = [&](btree::LeafHandle h, uint64_t len) {
    if (len == 0) return;
    if (n > 0 && rep[n - 1].leaf == h) rep[n - 1].len += static_cast<uint32_t>(len);
    else rep[n++] = InsertEntry{h, static_cast<uint32_t>(len)};
  };
  add(set[lo].leaf, from - lo_start);
  add(leaf, std::min(to, hi_end) - from);
  add(set[hi].leaf, hi_end > to ? hi_end - to : 0);
  std::size_t first = lo, last = hi + 1;  // [first, last) is replaced
  if (first > 0 && set[first - 1].leaf == rep[0].leaf) rep[0].len += set[--first].len;
  if (last < set.size() && set[last].leaf == rep[n - 1].leaf) rep[n - 1].len += set[last++].len;

  const std::size_t old = last - first;
  const std::size_t common = std::min(old, n);
  std::copy(rep, rep + common, set.begin() + static_cast<std::ptrdiff_t>(first));
  if (n > old) {
    set.insert(set.begin() + static_cast<std::ptrdiff_t>(first + common), rep + common, rep + n);
  } else if (old > n) {
    set.erase(set.begin() + static_cast<std::ptrdiff_t>(first + n), set.begin() + static_cast<std::ptrdiff_t>(last));
  }
}

uint64_t cursor_len(const IdCursor& cursor) {
  if (const auto* s = std::get_if<InsertSet>(&cursor)) return set_len(*s);
  if (const auto* d = std::get_if<IdSpan>(&cursor)) return d->content_len();
  return 1;
}

}  // namespace

IdToCursor::Fragment::Fragment(Counter c, IdCursor cur)
    : counter(c), cursor(std::move(cur)), length(cursor_len(cursor)) {}

void IdToCursor::push_unsplit(PeerID peer, Counter counter, IdCursor cursor) {
  map_[peer].push_back(Fragment{counter, std::move(cursor)});
}

void IdToCursor::push(PeerID peer, Counter counter, IdCursor cursor) {
  auto& list = map_[peer];
  if (!list.empty()) {
    Fragment& last = list.back();
    uint64_t last_len = last.len();
    if (int64_t{last.counter} + static_cast<int64_t>(last_len) == counter) {
      if (auto* a = std::get_if<IdSpan>(&last.cursor)) {
        const IdSpan* b = std::get_if<IdSpan>(&cursor);
        if (b && a->is_mergable(*b) && last_len + b->content_len() < kMaxFragmentIds) {
          a->merge(*b);
          last.length += b->content_len();
          return;
        }
      } else if (auto* set_ptr = std::get_if<InsertSet>(&last.cursor)) {
        auto& set = *set_ptr;
        const InsertSet* b = std::get_if<InsertSet>(&cursor);
        if (b && b->size() == 1 && (*b)[0].len == 1 && !set.empty() && set.back().leaf == (*b)[0].leaf &&
            last_len + 1 < kMaxFragmentIds) {
          set.back().len += 1;
          last.length += 1;
          return;
        }
      }
    }
  }
  if (auto* set = std::get_if<InsertSet>(&cursor); set && set_len(*set) > kMaxFragmentIds && set->size() == 1) {
    uint64_t left = set_len(*set);
    btree::LeafHandle leaf = (*set)[0].leaf;
    int64_t c = counter;
    while (left > 0) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kMaxFragmentIds));
      list.push_back(Fragment{static_cast<Counter>(c), InsertSet{InsertEntry{leaf, n}}});
      c += n;
      left -= n;
    }
    return;
  }
  list.push_back(Fragment{counter, std::move(cursor)});
}

std::optional<btree::LeafHandle> IdToCursor::get_insert(ID id) const {
  auto it = map_.find(id.peer);
  if (it == map_.end() || it->second.empty()) return std::nullopt;
  const auto& list = it->second;
  auto f = std::upper_bound(list.begin(), list.end(), id.counter,
                            [](Counter c, const Fragment& x) { return c < x.counter; });
  if (f == list.begin()) return std::nullopt;
  --f;
  uint64_t off = static_cast<uint64_t>(int64_t{id.counter} - f->counter);
  if (off >= f->len()) return std::nullopt;
  if (const auto* m = std::get_if<MoveCursor>(&f->cursor)) return m->anchor;
  const auto* set = std::get_if<InsertSet>(&f->cursor);
  if (!set) return std::nullopt;
  uint64_t at = 0;
  for (const InsertEntry& e : *set) {
    at += e.len;
    if (off < at) return e.leaf;
  }
  return std::nullopt;
}

void IdToCursor::update_insert(IdSpan span, btree::LeafHandle leaf) {
  auto it = map_.find(span.peer);
  if (it == map_.end()) return;
  auto& list = it->second;
  int64_t cur = span.counter.min();
  int64_t to = span.counter.norm_end();
  auto f = std::upper_bound(list.begin(), list.end(), static_cast<Counter>(cur),
                            [](Counter c, const Fragment& x) { return c < x.counter; });
  if (f == list.begin()) return;
  std::size_t i = static_cast<std::size_t>(f - list.begin()) - 1;
  for (; i < list.size() && cur < to; ++i) {
    Fragment& frag = list[i];
    if (frag.counter > cur) return;  // a gap
    int64_t end = frag.counter + static_cast<int64_t>(frag.len());
    if (cur >= end) continue;
    int64_t stop = std::min(end, to);
    if (auto* set = std::get_if<InsertSet>(&frag.cursor)) {
      update_set(*set, static_cast<uint64_t>(cur - frag.counter), static_cast<uint64_t>(stop - frag.counter), leaf);
      if (set->size() > kMaxSetEntries) {
        // Cut in two so that no set grows long: the first half of the
        // leaves stays, the rest starts a fragment of its own.
        const std::size_t half = set->size() / 2;
        InsertSet rest(set->begin() + static_cast<std::ptrdiff_t>(half), set->end());
        set->resize(half);
        const uint64_t kept = set_len(*set);
        frag.length = kept;
        Fragment tail(static_cast<Counter>(frag.counter + static_cast<int64_t>(kept)), std::move(rest));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(tail));
      }
    } else if (auto* m = std::get_if<MoveCursor>(&frag.cursor)) {
      m->anchor = leaf;
    }
    cur = stop;
  }
}

std::vector<IdToCursor::Item> IdToCursor::iter(IdSpan span) const {
  std::vector<Item> out;
  auto it = map_.find(span.peer);
  if (it == map_.end()) return out;
  int64_t qs = span.counter.min(), qe = span.counter.norm_end();
  const auto& list = it->second;
  auto f = std::upper_bound(list.begin(), list.end(), static_cast<Counter>(qs),
                            [](Counter c, const Fragment& x) { return c < x.counter; });
  if (f != list.begin()) --f;
  for (; f != list.end() && f->counter < qe; ++f) {
    int64_t fs = f->counter, fe = fs + static_cast<int64_t>(f->len());
    if (fe <= qs) continue;
    uint64_t a = static_cast<uint64_t>(std::max(qs, fs) - fs), b = static_cast<uint64_t>(std::min(qe, fe) - fs);
    if (a >= b) continue;
    if (const auto* set = std::get_if<InsertSet>(&f->cursor)) {
      uint64_t at = 0;
      for (const InsertEntry& e : *set) {
        uint64_t s = std::max(at, a), t = std::min(at + e.len, b);
        if (s < t) {
          out.push_back(Item{Item::Kind::Insert,
                             IdSpan::make(span.peer, static_cast<Counter>(fs + static_cast<int64_t>(s)),
                                          static_cast<Counter>(fs + static_cast<int64_t>(t))),
                             e.leaf, {}});
        }
        at += e.len;
      }
    } else if (const auto* target = std::get_if<IdSpan>(&f->cursor)) {
      out.push_back(Item{Item::Kind::Delete, IdSpan{target->peer, target->counter.slice(a, b)}, {}, {}});
    } else {
      const MoveCursor& m = std::get<MoveCursor>(f->cursor);
      out.push_back(Item{Item::Kind::Move, IdSpan::make(span.peer, f->counter, f->counter + 1), m.anchor, m.source});
    }
  }
  return out;
}

}  // namespace sevo::richtext

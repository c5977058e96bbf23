#include "sevo/richtext/tracker.h"

#include <algorithm>

namespace sevo::richtext {
namespace {

Counter sat_add(Counter c, int64_t n) {
  return static_cast<Counter>(std::clamp<int64_t>(int64_t{c} + n, INT32_MIN, INT32_MAX));
}

// Descent by active length. Preferring the left child keeps a boundary
// position at the end of the element before it.
struct ActiveQuery {
  uint64_t left;
  bool prefer_left;

  btree::FindResult find_child(std::span<const RopeCache> cs) {
    for (std::size_t i = 0; i < cs.size(); ++i) {
      uint64_t n = static_cast<uint64_t>(cs[i].len);
      if (prefer_left ? left <= n : left < n) return {i, true};
      left -= n;
    }
    left += static_cast<uint64_t>(cs.back().len);
    return {cs.size() - 1, false};
  }
  btree::LeafFind find_in_leaf(const FugueSpan& e) {
    if (e.active()) return {std::min<uint64_t>(left, e.len()), left < e.len()};
    return {0, left == 0};
  }
};

constexpr auto changed_measure = [](const RopeCache& c) { return static_cast<uint64_t>(c.changed_num); };

bool covers(const IdSpan& s, ID id) {
  return s.peer == id.peer && id.counter >= s.counter.min() && id.counter < s.counter.norm_end();
}

}  // namespace

Tracker::Tracker() {
  FugueSpan placeholder;
  placeholder.id = IdFull{kPlaceholderPeer, 0, 0};
  placeholder.content = RichtextChunk::unknown(kPlaceholderLen);
  btree::LeafHandle leaf = rope_.push_back_leaf(placeholder);
  index_.push_unsplit(kPlaceholderPeer, 0, InsertSet{InsertEntry{leaf, kPlaceholderLen}});
}

std::optional<btree::QueryResult> Tracker::query_active(uint64_t pos, bool prefer_left) const {
  return rope_.query(ActiveQuery{pos, prefer_left});
}

int Tracker::compare_pos(std::optional<btree::LeafHandle> a, std::optional<btree::LeafHandle> b) const {
  if (a == b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  auto leaves = [](const RopeCache& c) { return static_cast<uint64_t>(c.leaves); };
  uint64_t pa = rope_.position_of(*a, leaves), pb = rope_.position_of(*b, leaves);
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

btree::LeafHandle Tracker::rope_insert(uint64_t pos, FugueSpan span, Moved& moved) {
  auto on_moved = [&](btree::LeafHandle l) { moved.leaves.push_back(l); };
  if (rope_.empty()) return rope_.push_back_leaf(std::move(span));
  btree::QueryResult q = *query_active(pos, /*prefer_left=*/true);
  btree::Cursor start = q.cursor;
  const FugueSpan& here = rope_.get(start.leaf);
  uint32_t off = static_cast<uint32_t>(std::min<uint64_t>(start.offset, here.len()));
  start.offset = off;

  std::optional<ID> left;
  if (off > 0) {
    left = here.id_at(off - 1);
  } else if (auto prev = rope_.prev_leaf(start.leaf)) {
    const FugueSpan& p = rope_.get(*prev);
    left = p.id_at(p.len() - 1);
  }

  // Concurrent (future) runs right of the point, up to the first run that is
  // in the op's version: that one's element there is the right origin.
  struct Future {
    btree::LeafHandle leaf;
    FugueSpan span;
  };
  std::vector<Future> futures;
  std::optional<ID> right;
  std::optional<btree::LeafHandle> right_leaf;
  bool first = true;
  for (std::optional<btree::LeafHandle> h = start.leaf; h; h = rope_.next_leaf(*h)) {
    const FugueSpan& s = rope_.get(*h);
    uint32_t from = first ? off : 0;
    first = false;
    if (from >= s.len()) continue;
    if (s.status.future) {
      futures.push_back(Future{*h, s});
      continue;
    }
    right = s.id_at(from);
    if (from > 0 || s.origin_left == left) right_leaf = *h;
    break;
  }
  span.origin_left = left;
  span.origin_right = right;

  btree::Cursor point = start;
  bool scanning = false;
  std::vector<IdSpan> visited;
  for (const Future& f : futures) {
    const FugueSpan& other = f.span;
    if (!other.origin_left && left) break;
    bool sibling = other.origin_left == left;
    if (!sibling && std::none_of(visited.begin(), visited.end(),
                                 [&](const IdSpan& v) { return covers(v, *other.origin_left); })) {
      break;
    }
    visited.push_back(IdSpan::make(other.id.peer, other.id.counter, sat_add(other.id.counter, other.len())));
    btree::Cursor after{f.leaf, other.len()};
    if (!sibling) {
      if (!scanning) point = after;
      continue;
    }
    bool tie = other.origin_right == span.origin_right;
    if (!tie) {
      std::optional<btree::LeafHandle> other_leaf;
      if (other.origin_right) {
        auto l = index_.get_insert(*other.origin_right);
        if (l && rope_.is_live(*l) && rope_.get(*l).origin_left == left) other_leaf = l;
      }
      int c = compare_pos(other_leaf, right_leaf);
      if (c == 0) {
        tie = true;
      } else if (c > 0) {
        point = after;
        scanning = false;
        continue;
      } else {
        scanning = true;
        continue;
      }
    }
    // Same origins: ascending peer order.
    if (other.id.peer > span.id.peer) break;
    point = after;
    scanning = false;
  }
  return rope_.insert_at(point, std::move(span), on_moved).leaf;
}

void Tracker::delete_forward(ID& target, uint64_t pos, uint64_t len, bool record_reversed,
                             std::vector<IdSpan>& deleted, Moved& moved) {
  if (len == 0 || rope_.empty()) return;
  auto on_moved = [&](btree::LeafHandle l) { moved.leaves.push_back(l); };
  btree::QueryResult s = *query_active(pos, /*prefer_left=*/false);
  btree::QueryResult e = *query_active(pos + len, /*prefer_left=*/true);
  std::optional<btree::LeafHandle> stop = rope_.cut(e.cursor, on_moved);
  std::optional<btree::LeafHandle> first = rope_.cut(s.cursor, on_moved);
  uint64_t remaining = len;
  for (std::optional<btree::LeafHandle> h = first; h && h != stop && remaining > 0; h = rope_.next_leaf(*h)) {
    if (!rope_.get(*h).active()) continue;
    rope_.update(*h, [&](FugueSpan& x) {
      x.status.delete_times += 1;
      if (!x.real_id) x.real_id = target;
      target.counter = sat_add(target.counter, x.len());
      remaining -= std::min<uint64_t>(remaining, x.len());
      Counter c = x.id.counter;
      deleted.push_back(record_reversed ? IdSpan::make(x.id.peer, sat_add(c, int64_t{x.len()} - 1), sat_add(c, -1))
                                        : IdSpan::make(x.id.peer, c, sat_add(c, x.len())));
    });
  }
}

void Tracker::rope_delete(ID target, uint64_t pos, uint64_t len, bool reverse, std::vector<IdSpan>& deleted,
                          Moved& moved) {
  if (reverse && len > 1) {
    for (uint64_t k = len; k-- > 0;) {
      ID t{target.peer, sat_add(target.counter, static_cast<int64_t>(k))};
      delete_forward(t, pos + k, 1, true, deleted, moved);
    }
    return;
  }
  delete_forward(target, pos, len, reverse, deleted, moved);
}

void Tracker::insert(IdFull id, uint64_t pos, RichtextChunk content) {
  uint32_t len = content.len();
  if (len == 0) return;
  Counter last = sat_add(id.counter, int64_t{len} - 1);
  Counter applied = applied_vv_.get_or_zero(id.peer);
  if (id.counter < applied) {
    // A replay after a checkout: the applied part only becomes visible.
    Counter current = current_vv_.get_or_zero(id.peer);
    if (!(last < current)) {
      apply_updates(forward_span(IdSpan::make(id.peer, current, sat_add(id.counter, len))), false);
    }
    if (last < applied) {
      current_vv_.insert(id.peer, std::max(current, sat_add(last, 1)));
      return;
    }
    uint32_t k = static_cast<uint32_t>(applied - id.counter);
    id.counter = applied;
    id.lamport += k;
    content = content.slice(k, len);
    pos += k;
    len -= k;
  }
  FugueSpan span;
  span.id = id;
  if (id.peer != kPlaceholderPeer) span.real_id = id.id();
  span.content = content;
  Moved moved;
  btree::LeafHandle leaf = rope_insert(pos, std::move(span), moved);
  index_.push(id.peer, id.counter, InsertSet{InsertEntry{leaf, len}});
  update_moved_leaves(moved.leaves);
  Counter end = sat_add(id.counter, len);
  if (end >= 1) {
    current_vv_.insert(id.peer, std::max(current_vv_.get_or_zero(id.peer), end));
    applied_vv_.insert(id.peer, std::max(applied_vv_.get_or_zero(id.peer), end));
  }
}

void Tracker::delete_op(ID op, ID target, uint64_t pos, uint64_t len, bool reverse) {
  if (len == 0) return;
  Counter last = sat_add(op.counter, static_cast<int64_t>(len) - 1);
  Counter applied = applied_vv_.get_or_zero(op.peer);
  if (op.counter < applied) {
    Counter current = current_vv_.get_or_zero(op.peer);
    if (!(last < current)) {
      apply_updates(forward_span(IdSpan::make(op.peer, current, sat_add(op.counter, static_cast<int64_t>(len)))),
                    false);
    }
    if (last < applied) {
      current_vv_.insert(op.peer, std::max(current, sat_add(last, 1)));
      return;
    }
    uint64_t k = static_cast<uint64_t>(applied - op.counter);
    len -= k;
    op.counter = applied;
    if (!reverse) target.counter = sat_add(target.counter, static_cast<int64_t>(k));
  }
  std::vector<IdSpan> deleted;
  Moved moved;
  rope_delete(target, pos, len, reverse, deleted, moved);
  Counter c = op.counter;
  for (const IdSpan& s : deleted) {
    index_.push(op.peer, c, s);
    c = sat_add(c, static_cast<int64_t>(s.content_len()));
  }
  update_moved_leaves(moved.leaves);
  Counter end = sat_add(op.counter, static_cast<int64_t>(len));
  if (end >= 1) {
    current_vv_.insert(op.peer, std::max(current_vv_.get_or_zero(op.peer), end));
    applied_vv_.insert(op.peer, std::max(applied_vv_.get_or_zero(op.peer), end));
  }
}

void Tracker::update_moved_leaves(const std::vector<btree::LeafHandle>& leaves) {
  for (btree::LeafHandle leaf : leaves) {
    const FugueSpan* s = rope_.try_get(leaf);
    if (!s) continue;
    index_.update_insert(IdSpan::make(s->id.peer, s->id.counter, sat_add(s->id.counter, s->len())), leaf);
  }
}

std::vector<StatusUpdate> Tracker::status_updates(IdSpan span, bool forward) const {
  // Inserts show (or hide) their elements; deletes add (or take back) one
  // deletion of their targets; a move deletes the element's old place and
  // shows its anchor (or the reverse).
  std::vector<StatusUpdate> out;
  const auto future = forward ? StatusUpdate::Future::SetFalse : StatusUpdate::Future::SetTrue;
  const int16_t deletion = forward ? 1 : -1;
  auto delete_places = [&](IdSpan targets) {
    // A target is an inserted element, or a move op whose anchor now stands for it.
    for (const IdToCursor::Item& t : index_.iter(targets))
      if (t.kind != IdToCursor::Item::Kind::Delete) out.push_back(StatusUpdate{t.leaf, t.ids, deletion, StatusUpdate::Future::Keep});
  };
  for (const IdToCursor::Item& item : index_.iter(span)) {
    switch (item.kind) {
      case IdToCursor::Item::Kind::Insert:
        out.push_back(StatusUpdate{item.leaf, item.ids, 0, future});
        break;
      case IdToCursor::Item::Kind::Delete:
        delete_places(item.ids);
        break;
      case IdToCursor::Item::Kind::Move:
        delete_places(IdSpan::make(item.source.peer, item.source.counter, sat_add(item.source.counter, 1)));
        out.push_back(StatusUpdate{item.leaf, item.ids, 0, future});
        break;
    }
  }
  return out;
}

void Tracker::move_op(IdFull op, ID source, uint64_t from, uint64_t to) {
  Counter applied = applied_vv_.get_or_zero(op.peer);
  if (op.counter < applied) {
    Counter current = current_vv_.get_or_zero(op.peer);
    if (!(op.counter < current)) apply_updates(forward_span(IdSpan::make(op.peer, current, sat_add(op.counter, 1))), false);
    current_vv_.insert(op.peer, std::max(current, sat_add(op.counter, 1)));
    return;
  }
  std::vector<IdSpan> deleted;
  Moved moved;
  ID target = source;
  delete_forward(target, from, 1, false, deleted, moved);
  update_moved_leaves(moved.leaves);
  moved.leaves.clear();
  FugueSpan anchor;
  anchor.id = op;
  anchor.real_id = op.id();
  anchor.content = RichtextChunk::move_anchor();
  btree::LeafHandle leaf = rope_insert(to, std::move(anchor), moved);
  index_.push(op.peer, op.counter, MoveCursor{source, leaf});
  update_moved_leaves(moved.leaves);
  Counter end = sat_add(op.counter, 1);
  current_vv_.insert(op.peer, std::max(current_vv_.get_or_zero(op.peer), end));
  applied_vv_.insert(op.peer, std::max(applied_vv_.get_or_zero(op.peer), end));
}

void Tracker::checkout(const VersionVector& vv, bool with_diff) {
  if (with_diff && diff_marks_) {
    // Only the runs that carry a mark are visited: each is found by descending
    // through the subtrees that count one.
    while (rope_.root_cache().changed_num > 0) {
      btree::LeafHandle h = rope_.query_by(0, changed_measure)->cursor.leaf;
      rope_.update(h, [](FugueSpan& x) { x.diff_status.reset(); });
    }
    diff_marks_ = false;
  }
  VersionVector old = current_vv_;
  std::vector<StatusUpdate> updates;
  for (const auto& [peer, counter] : old) {
    Counter to = vv.get_or_zero(peer);
    if (counter > to) {
      auto r = retreat_span(IdSpan::make(peer, to, counter));
      updates.insert(updates.end(), r.begin(), r.end());
    }
  }
  for (const auto& [peer, counter] : vv) {
    Counter from = old.get_or_zero(peer);
    if (counter > from) {
      auto f = forward_span(IdSpan::make(peer, from, counter));
      updates.insert(updates.end(), f.begin(), f.end());
    }
  }
  if (!with_diff) {
    current_vv_ = vv;
    apply_updates(std::move(updates), false);
  } else {
    if (!updates.empty()) diff_marks_ = true;
    apply_updates(std::move(updates), true);
  }
}

void Tracker::apply_updates(std::vector<StatusUpdate> updates, bool with_diff) {
  if (updates.empty()) return;
  std::stable_sort(updates.begin(), updates.end(), [](const StatusUpdate& a, const StatusUpdate& b) {
    return a.leaf.slot != b.leaf.slot ? a.leaf.slot < b.leaf.slot : a.leaf.generation < b.leaf.generation;
  });
  auto apply_one = [&](FugueSpan& x, const StatusUpdate& u) {
    if (with_diff && !x.diff_status) x.diff_status = x.status;
    Status& st = with_diff ? *x.diff_status : x.status;
    if (u.future != StatusUpdate::Future::Keep) st.future = u.future == StatusUpdate::Future::SetTrue;
    st.delete_times = static_cast<int16_t>(st.delete_times + u.delete_change);
  };
  std::vector<btree::LeafHandle> moved;
  for (size_t g = 0; g < updates.size();) {
    size_t end = g;
    while (end < updates.size() && updates[end].leaf == updates[g].leaf) ++end;
    btree::LeafHandle leaf = updates[g].leaf;
    if (!rope_.is_live(leaf)) {
      g = end;
      continue;
    }
    const FugueSpan span = rope_.get(leaf);
    const int64_t n = span.len();
    struct Range {
      int64_t s, e;
    };
    std::vector<Range> ranges;
    bool whole = true;
    for (size_t i = g; i < end; ++i) {
      int64_t s = std::clamp<int64_t>(int64_t{updates[i].ids.counter.min()} - span.id.counter, 0, n);
      int64_t e = std::clamp<int64_t>(s + static_cast<int64_t>(updates[i].ids.content_len()), 0, n);
      ranges.push_back({s, e});
      whole = whole && s == 0 && e == n;
    }
    if (whole) {
      rope_.update(leaf, [&](FugueSpan& x) {
        for (size_t i = g; i < end; ++i) apply_one(x, updates[i]);
      });
      g = end;
      continue;
    }
    std::vector<int64_t> cuts = {0, n};
    for (const Range& r : ranges) cuts.push_back(r.s), cuts.push_back(r.e);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<FugueSpan> pieces;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      FugueSpan piece = span.slice(static_cast<uint32_t>(cuts[k]), static_cast<uint32_t>(cuts[k + 1]));
      for (size_t i = g; i < end; ++i)
        if (ranges[i - g].s <= cuts[k] && cuts[k + 1] <= ranges[i - g].e && ranges[i - g].s < ranges[i - g].e)
          apply_one(piece, updates[i]);
      pieces.push_back(std::move(piece));
    }
    rope_.set(leaf, std::move(pieces[0]));
    btree::LeafHandle prev = leaf;
    for (size_t k = 1; k < pieces.size(); ++k) {
      btree::Cursor at{prev, rope_.get(prev).len()};
      prev = rope_.insert_at(at, std::move(pieces[k])).leaf;
      moved.push_back(prev);
    }
    g = end;
  }
  update_moved_leaves(moved);
}

std::vector<CrdtRopeDelta> Tracker::diff(const VersionVector& from, const VersionVector& to) {
  checkout(from, false);
  checkout(to, true);
  std::vector<CrdtRopeDelta> out;
  uint64_t emitted = 0;
  const int64_t marked = rope_.root_cache().changed_num;
  for (int64_t k = 0; k < marked; ++k) {
    // The k-th marked run, and the number of elements visible before it.
    btree::LeafHandle h = rope_.query_by(static_cast<uint64_t>(k), changed_measure)->cursor.leaf;
    const FugueSpan& s = rope_.get(h);
    uint64_t position = rope_.position_of(h, [](const RopeCache& c) { return static_cast<uint64_t>(c.len); });
    bool was = s.status.active(), is = s.diff_status->active();
    if (was != is && position > emitted) {
      out.push_back(CrdtRopeDelta{CrdtRopeDelta::Kind::Retain, position - emitted, {}, {}, {}});
      emitted = position;
    }
    if (was && !is) {
      if (!out.empty() && out.back().kind == CrdtRopeDelta::Kind::Delete && emitted == position) {
        out.back().len += s.len();
      } else {
        out.push_back(CrdtRopeDelta{CrdtRopeDelta::Kind::Delete, s.len(), {}, {}, {}});
      }
      emitted = position + s.len();
    } else if (!was && is) {
      CrdtRopeDelta ins{CrdtRopeDelta::Kind::Insert, 0, s.content, s.real_id.value_or(s.id.id()), {}};
      if (s.id.peer != kPlaceholderPeer) ins.lamport = s.id.lamport;
      out.push_back(std::move(ins));
    }
  }
  return out;
}

std::optional<Tracker::PosOfId> Tracker::pos_of_id(ID id) const {
  if (!diff_marks_) {
    if (auto leaf = index_.get_insert(id); leaf && rope_.is_live(*leaf)) {
      const FugueSpan& s = rope_.get(*leaf);
      if (s.id.peer == id.peer && id.counter >= s.id.counter && int64_t{id.counter} < int64_t{s.id.counter} + s.len()) {
        uint64_t pos = rope_.position_of(*leaf, [](const RopeCache& c) { return static_cast<uint64_t>(c.len); });
        if (s.active()) pos += static_cast<uint64_t>(id.counter - s.id.counter);
        return PosOfId{pos, s.active()};
      }
    }
  }
  // Ids the index does not hold (placeholder elements named by a delete),
  // and any id while a diff is marked: walk the rope.
  uint64_t seen = 0;
  for (const FugueSpan& s : rope_) {
    bool active = s.diff_status ? s.diff_status->active() : s.status.active();
    ID ident = s.real_id.value_or(s.id.id());
    if (ident.peer == id.peer && id.counter >= ident.counter && int64_t{id.counter} < int64_t{ident.counter} + s.len()) {
      return PosOfId{seen + (active ? static_cast<uint64_t>(id.counter - ident.counter) : 0), active};
    }
    if (active) seen += s.len();
  }
  return std::nullopt;
}

std::vector<ID> Tracker::active_ids() const {
  std::vector<ID> out;
  for (const FugueSpan& s : rope_) {
    if (!s.active() || s.id.peer == kPlaceholderPeer) continue;
    for (uint32_t k = 0; k < s.len(); ++k) out.push_back(s.id_at(k));
  }
  return out;
}

}  // namespace sevo::richtext

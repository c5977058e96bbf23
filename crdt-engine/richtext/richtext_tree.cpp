#include "sevo/richtext/richtext_tree.h"

#include <algorithm>
#include <limits>

#include "support/fatal.h"
#include "support/log.h"

namespace sevo::richtext {
namespace {

// Descent by one unit's length, gathering the event index on the way.
struct UnitQuery {
  PositionUnit unit;
  uint64_t left;
  uint64_t event_before = 0;

  btree::FindResult find_child(std::span<const RichtextCache> cs) {
    for (std::size_t i = 0; i < cs.size(); ++i) {
      uint64_t m = cs[i].in(unit);
      if (left < m) return {i, true};
      left -= m;
      event_before += cs[i].unicode;
    }
    left += cs.back().in(unit);
    event_before -= cs.back().unicode;
    return {cs.size() - 1, false};
  }
  btree::LeafFind find_in_leaf(const RichtextStateChunk& e) { return {left, left < e.len_in(unit)}; }
};

uint32_t decode_at(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  uint32_t cp;
  int n;
  if (c < 0x80) cp = c, n = 1;
  else if (c < 0xE0) cp = c & 0x1F, n = 2;
  else if (c < 0xF0) cp = c & 0x0F, n = 3;
  else cp = c & 0x07, n = 4;
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

}  // namespace

RichtextState RichtextState::build_from_elements(std::vector<RichtextStateChunk> chunks) {
  RichtextState s;
  s.tree_ = ChunkTree::from_elements(std::move(chunks));
  for (auto it = s.tree_.begin(); it != s.tree_.end(); ++it) s.index_leaf(it.handle());
  return s;
}

std::size_t RichtextState::node_count() const {
  // Leaves plus internal nodes of a tree filled between half and full.
  std::size_t leaves = tree_.size();
  std::size_t n = leaves, level = leaves;
  while (level > 1) {
    level = (level + btree::kBulkChildren - 1) / btree::kBulkChildren;
    n += level;
  }
  return std::max<std::size_t>(n, 1);
}

std::vector<RichtextStateChunk> RichtextState::chunks() const {
  std::vector<RichtextStateChunk> out;
  out.reserve(tree_.size());
  for (const RichtextStateChunk& c : tree_) out.push_back(c);
  return out;
}

std::optional<Located> RichtextState::locate(uint64_t pos, PositionUnit unit) const {
  if (tree_.empty()) return std::nullopt;
  ++descents_;
  UnitQuery q{unit == PositionUnit::Event ? PositionUnit::Unicode : unit, pos};
  auto r = tree_.query(q);
  const RichtextStateChunk& c = tree_.get(r->cursor.leaf);
  uint64_t raw = q.left;
  uint32_t off;
  if (c.is_anchor()) {
    off = unit == PositionUnit::Entity ? static_cast<uint32_t>(std::min<uint64_t>(raw, 1)) : 1;
  } else {
    switch (unit) {
      case PositionUnit::Bytes:
        off = chunk_utf8_to_unicode(c.text(), static_cast<uint32_t>(std::min<uint64_t>(raw, UINT32_MAX))).unicode;
        break;
      case PositionUnit::Utf16:
        off = chunk_utf16_to_unicode(c.text(), static_cast<uint32_t>(std::min<uint64_t>(raw, UINT32_MAX))).unicode;
        break;
      default: off = static_cast<uint32_t>(std::min<uint64_t>(raw, c.entity_len())); break;
    }
  }
  Located l;
  l.cursor = ChunkCursor{r->cursor.leaf, off};
  l.found = r->found;
  l.event_index = q.event_before + (c.is_text() ? off : 0);
  return l;
}

uint64_t RichtextState::index_of_cursor(ChunkCursor c, PositionUnit unit) const {
  PositionUnit u = unit == PositionUnit::Event ? PositionUnit::Unicode : unit;
  uint64_t sum = tree_.position_of(c.leaf, [u](const RichtextCache& x) { return uint64_t{x.in(u)}; });
  if (c.offset != 0) sum += tree_.get(c.leaf).offset_in_unit(u, static_cast<uint32_t>(c.offset));
  return sum;
}

uint64_t RichtextState::to_event_index(uint64_t pos, PositionUnit unit) const {
  if (tree_.empty()) return 0;
  if (unit == PositionUnit::Event) return pos;
  return locate(pos, unit)->event_index;
}

uint64_t RichtextState::unicode_index_to_unit(uint64_t pos, PositionUnit unit) const {
  if (tree_.empty()) return 0;
  return index_of_cursor(locate(pos, PositionUnit::Unicode)->cursor, unit);
}

template <class F>
void RichtextState::walk_between(ChunkCursor a, ChunkCursor b, F&& f) const {
  for (auto it = tree_.iter_from(a.leaf); it != tree_.end(); ++it) {
    bool first = it.handle() == a.leaf;
    bool last = it.handle() == b.leaf;
    uint64_t from = first ? a.offset : 0;
    uint64_t to = last ? b.offset : it->entity_len();
    if (!f(*it, from, to)) return;
    if (last) return;
  }
}

RtResult<std::string> RichtextState::text_of_unicode_range(uint64_t start, uint64_t len) const {
  if (tree_.empty() || len == 0) {
    if (start + len > len_unicode()) return support::fail(SevoError::out_of_bound(start + len, len_unicode(), "text range"));
    return std::string();
  }
  if (start + len > len_unicode())
    return support::fail(SevoError::out_of_bound(start + len, len_unicode(), "text range"));
  Located a = *locate(start, PositionUnit::Unicode);
  Located b = *locate(start + len, PositionUnit::Unicode);
  std::string out;
  bool ok = true;
  walk_between(a.cursor, b.cursor, [&](const RichtextStateChunk& c, uint64_t from, uint64_t to) {
    if (c.is_anchor() || from >= to) return true;
    auto piece = chunk_substring(c.text(), static_cast<uint32_t>(from), static_cast<uint32_t>(to));
    if (!piece) {
      ok = false;
      return false;
    }
    out.append(*piece);
    return true;
  });
  if (!ok) return support::fail(SevoError::utf16_in_unicode_code_point(start + len));
  return out;
}

std::optional<char32_t> RichtextState::char_at_event_index(uint64_t index) const {
  if (index >= len_unicode()) return std::nullopt;
  Located l = *locate(index, PositionUnit::Unicode);
  const RichtextStateChunk& c = tree_.get(l.cursor.leaf);
  if (!c.is_text()) return std::nullopt;
  std::string_view s = c.as_str();
  std::size_t i = 0;
  for (uint64_t k = 0; k < l.cursor.offset && i < s.size(); ++k) decode_at(s, i);
  if (i >= s.size()) return std::nullopt;
  return static_cast<char32_t>(decode_at(s, i));
}

std::vector<TextPieceRange> RichtextState::text_pieces_in_range(uint64_t start, uint64_t n, PositionUnit unit) const {
  std::vector<TextPieceRange> out;
  if (tree_.empty() || n == 0 || start + n > len(unit)) return out;
  Located a = *locate(start, unit);
  Located b = *locate(start + n, unit);
  uint64_t e = index_of_cursor(a.cursor, PositionUnit::Entity);
  walk_between(a.cursor, b.cursor, [&](const RichtextStateChunk& c, uint64_t from, uint64_t to) {
    if (c.is_anchor()) {
      if (to == 0) return false;
      e += 1;
      return true;
    }
    if (from >= to) return false;
    uint64_t k = to - from;
    const IdFull& id = c.text().id;
    int64_t cnt = std::min<int64_t>(int64_t{id.counter} + static_cast<int64_t>(from), INT32_MAX);
    if (!out.empty() && out.back().entity_end == e && out.back().peer == id.peer &&
        int64_t{out.back().counter} + static_cast<int64_t>(out.back().len) == cnt) {
      out.back().entity_end += k;
      out.back().len += k;
    } else {
      out.push_back(TextPieceRange{id.peer, static_cast<Counter>(cnt), e, e + k, k});
    }
    e += k;
    return true;
  });
  return out;
}

std::optional<ID> RichtextState::char_id_at(uint64_t pos, PositionUnit unit) const {
  auto pieces = text_pieces_in_range(pos, 1, unit);
  if (pieces.empty()) return std::nullopt;
  return ID{pieces[0].peer, pieces[0].counter};
}

std::string RichtextState::to_plain_string() const {
  std::string out;
  out.reserve(len(PositionUnit::Bytes));
  for (const RichtextStateChunk& c : tree_)
    if (c.is_text()) out.append(c.as_str());
  return out;
}

// ---- ids ----

void ChunkIdIndex::add(const ChunkTree& tree, btree::LeafHandle leaf) {
  ID key = key_of(tree.get(leaf));
  auto& m = map_[key.peer];
  auto [a, b] = m.equal_range(key.counter);
  for (auto it = a; it != b; ++it)
    if (it->second == leaf) return;
  m.emplace(key.counter, leaf);
}

void ChunkIdIndex::erase(const ChunkTree& tree, ID key, btree::LeafHandle leaf) {
  auto found = map_.find(key.peer);
  if (found == map_.end()) return;
  auto [a, b] = found->second.equal_range(key.counter);
  for (auto it = a; it != b;) {
    const RichtextStateChunk* c = tree.try_get(it->second);
    bool stale = it->second == leaf || !c || key_of(*c) != key;
    it = stale ? found->second.erase(it) : std::next(it);
  }
}

std::optional<btree::LeafHandle> ChunkIdIndex::find(const ChunkTree& tree, ID id) {
  auto found = map_.find(id.peer);
  if (found == map_.end()) return std::nullopt;
  auto& m = found->second;
  auto it = m.upper_bound(id.counter);
  while (it != m.begin()) {
    --it;
    const RichtextStateChunk* c = tree.try_get(it->second);
    if (!c || key_of(*c) != ID{id.peer, it->first}) {  // stale: the leaf went or changed
      it = m.erase(it);
      continue;
    }
    // Starts never overlap, so the nearest valid start decides.
    Counter key = it->first;
    if (c->is_text() ? int64_t{id.counter} >= int64_t{key} + c->unicode_len() : id.counter != key) return std::nullopt;
    std::optional<btree::LeafHandle> best;
    uint64_t best_pos = UINT64_MAX;
    auto [a, b] = m.equal_range(key);
    for (auto e = a; e != b; ++e) {
      const RichtextStateChunk* ec = tree.try_get(e->second);
      if (!ec || key_of(*ec) != ID{id.peer, key}) continue;
      uint64_t pos = tree.position_of(e->second, [](const RichtextCache& x) { return uint64_t{x.entity}; });
      if (pos < best_pos) best_pos = pos, best = e->second;
    }
    return best;
  }
  return std::nullopt;
}

std::optional<uint64_t> RichtextState::index_of_id(ID id, PositionUnit unit) {
  auto leaf = ids_.find(tree_, id);
  if (!leaf) return std::nullopt;
  const RichtextStateChunk& c = tree_.get(*leaf);
  uint64_t off = c.is_text() ? static_cast<uint64_t>(id.counter - c.text().id.counter) : 0;
  return index_of_cursor(ChunkCursor{*leaf, 0}, unit) + off;
}

// ---- cache ----

void RichtextState::set_cache(btree::LeafHandle leaf, uint64_t entity_start) {
  if (!cache_ || cache_->leaf != leaf) cache_ = LeafIndexCache{leaf, {}};
  cache_->starts[unit_slot(PositionUnit::Entity)] = entity_start;
}

std::optional<uint64_t> RichtextState::cached_leaf_start(PositionUnit unit) {
  if (!cache_) return std::nullopt;
  auto& slot = cache_->starts[unit_slot(unit)];
  if (!slot) slot = index_of_cursor(ChunkCursor{cache_->leaf, 0}, unit);
  return *slot;
}

std::optional<ChunkCursor> RichtextState::cached_cursor_for_index(uint64_t i, PositionUnit unit) {
  if (!cache_) return std::nullopt;
  if (!tree_.is_live(cache_->leaf)) {
    cache_.reset();
    return std::nullopt;
  }
  uint64_t s = *cached_leaf_start(unit);
  const RichtextStateChunk& c = tree_.get(cache_->leaf);
  if (i < s) {
    cache_.reset();
    return std::nullopt;
  }
  if (i == s) return ChunkCursor{cache_->leaf, 0};
  uint64_t end = s + c.len_in(unit);
  if (end == i) return ChunkCursor{cache_->leaf, c.entity_len()};
  if (end > i) {
    auto [found, off] = c.offset_from_unit(unit, static_cast<uint32_t>(i - s));
    if (found) return ChunkCursor{cache_->leaf, off};
  }
  cache_.reset();
  return std::nullopt;
}

// ---- insertion ----

RtResult<std::pair<uint64_t, std::optional<ChunkCursor>>> RichtextState::entity_index_for_text_insert(
    uint64_t p, PositionUnit unit) {
  if (p > len(unit)) return support::fail(SevoError::out_of_bound(p, len(unit), "insert position"));
  if (tree_.empty()) return std::pair<uint64_t, std::optional<ChunkCursor>>{0, std::nullopt};
  if (auto c = cached_cursor_for_index(p, unit)) {
    uint64_t entity = *cached_leaf_start(PositionUnit::Entity) + c->offset;
    return std::pair<uint64_t, std::optional<ChunkCursor>>{entity, *c};
  }
  // The point right after the character before p.
  ChunkCursor point;
  std::optional<btree::LeafHandle> scan_from;
  if (p == 0) {
    point = ChunkCursor{*tree_.first_leaf(), 0};
    scan_from = point.leaf;
  } else {
    Located l = *locate(p - 1, unit);
    const RichtextStateChunk& c = tree_.get(l.cursor.leaf);
    point = ChunkCursor{l.cursor.leaf, std::min<uint64_t>(l.cursor.offset + 1, c.entity_len())};
    if (point.offset < c.entity_len() && c.is_text()) {
      uint64_t entity = index_of_cursor(point, PositionUnit::Entity);
      set_cache(point.leaf, entity - point.offset);
      return std::pair<uint64_t, std::optional<ChunkCursor>>{entity, point};
    }
    scan_from = tree_.next_leaf(point.leaf);
  }
  uint64_t entity = index_of_cursor(point, PositionUnit::Entity);
  ChunkCursor answer = point;
  for (auto h = scan_from; h; h = tree_.next_leaf(*h)) {
    const RichtextStateChunk& c = tree_.get(*h);
    if (c.is_text()) break;
    const StyleOp& op = *c.style();
    bool stop = c.anchor_type() == AnchorType::End ? op.info.expand_after()
                                                   : (op.is_unmark_value() || !op.info.expand_before());
    if (stop) {
      answer = ChunkCursor{*h, 0};
      break;
    }
    entity += 1;
    answer = ChunkCursor{*h, 1};
  }
  // An anchor leaf is not cached: a later look-up at the same position would
  // read its start, before the anchor, whichever side the rule chose.
  if (tree_.get(answer.leaf).is_text()) set_cache(answer.leaf, entity - answer.offset);
  else cache_.reset();
  return std::pair<uint64_t, std::optional<ChunkCursor>>{entity, answer};
}

RtResult<ChunkCursor> RichtextState::place_text_at_entity_index(uint64_t x, BytesSlice bytes, IdFull id) {
  if (x > len_entity()) return support::fail(SevoError::out_of_bound(x, len_entity(), "text insert position"));
  auto made = RichtextStateChunk::try_new(std::move(bytes), id);
  if (!made) return support::fail(SevoError::decode_error("text is not valid UTF-8"));
  if (made->entity_len() == 0) return ChunkCursor{};
  RichtextStateChunk chunk = std::move(*made);
  if (styles_) styles_->insert(x, chunk.entity_len());
  if (tree_.empty()) {
    btree::LeafHandle h = tree_.push_back_leaf(std::move(chunk));
    index_leaf(h);
    set_cache(h, x);
    return ChunkCursor{h, 0};
  }
  std::optional<ChunkCursor> at = cached_cursor_for_index(x, PositionUnit::Entity);
  if (!at) at = locate(x, PositionUnit::Entity)->cursor;
  if (at->offset == 0) {
    if (auto prev = tree_.prev_leaf(at->leaf)) at = ChunkCursor{*prev, tree_.get(*prev).entity_len()};
  }
  ID old_key = ChunkIdIndex::key_of(tree_.get(at->leaf));
  ChunkCursor res = tree_.insert_at(*at, std::move(chunk), [&](btree::LeafHandle moved) { index_leaf(moved); });
  if (res.leaf != at->leaf) {
    index_leaf(res.leaf);
  } else if (res.offset == 0) {  // prepended: the leaf now starts with the new text's id
    ids_.erase(tree_, old_key, res.leaf);
    index_leaf(res.leaf);
  }
  set_cache(res.leaf, x - res.offset);
  return res;
}

RtResult<std::pair<uint64_t, Styles>> RichtextState::place_element_at_entity_index(uint64_t x,
                                                                                   RichtextStateChunk chunk) {
  if (x > len_entity()) return support::fail(SevoError::out_of_bound(x, len_entity(), "element position"));
  cache_.reset();
  if (chunk.is_text() && chunk.entity_len() == 0) return std::pair<uint64_t, Styles>{to_event_index(x, PositionUnit::Entity), Styles()};
  Styles styles;
  if (styles_) styles = styles_->insert(x, chunk.entity_len());
  if (tree_.empty()) {
    index_leaf(tree_.push_back_leaf(std::move(chunk)));
    return std::pair<uint64_t, Styles>{0, std::move(styles)};
  }
  Located l = *locate(x, PositionUnit::Entity);
  index_leaf(tree_.insert_at(l.cursor, std::move(chunk), [&](btree::LeafHandle moved) { index_leaf(moved); }).leaf);
  return std::pair<uint64_t, Styles>{l.event_index, std::move(styles)};
}

RtResult<RemovalResult> RichtextState::drain_by_entity_index(uint64_t x, uint64_t n, const RemovedVisitor& visit) {
  support::log::Span span(support::log::Level::kDebug, "sevo::richtext", "drain_by_entity_index");
  if (x + n > len_entity() || x + n < x)
    return support::fail(SevoError::out_of_bound(x + n, len_entity(), "removal range"));
  RemovalResult result;
  if (n == 0) return result;
  cache_.reset();
  Located a = *locate(x, PositionUnit::Entity);
  result.event_start = a.event_index;

  uint64_t pos = x;
  uint64_t earliest = UINT64_MAX;
  uint64_t latest_end = 0;
  bool saw_end = false;
  auto visitor = [&](const RichtextStateChunk& c) {
    if (c.is_text()) {
      pos += c.unicode_len();
      return;
    }
    if (c.anchor_type() == AnchorType::Start) {
      pos += 1;
      return;
    }
    saw_end = true;
    latest_end = std::max(latest_end, pos);
    std::optional<uint64_t> from;
    if (styles_) from = styles_->remove_style_backward(pos, *c.style());
    earliest = std::min(earliest, from.value_or(pos));
    pos += 1;
  };

  const RichtextStateChunk& first = tree_.get(a.cursor.leaf);
  if (a.cursor.offset + n <= first.entity_len()) {
    uint32_t off = static_cast<uint32_t>(a.cursor.offset);
    uint32_t end = static_cast<uint32_t>(off + n);
    RichtextStateChunk whole = first;
    RichtextStateChunk removed = whole.slice(off, end);
    visitor(removed);
    ids_.erase(tree_, ChunkIdIndex::key_of(whole), a.cursor.leaf);
    if (whole.is_anchor()) {
      tree_.remove(a.cursor.leaf);
      result.event_end = result.event_start;
    } else {
      std::optional<RichtextStateChunk> head, tail;
      if (off > 0) head = whole.slice(0, off);
      if (end < whole.entity_len()) tail = whole.slice(end, whole.entity_len());
      if (head) {
        tree_.set(a.cursor.leaf, std::move(*head));
        index_leaf(a.cursor.leaf);
        if (tail) index_leaf(tree_.insert_after(a.cursor.leaf, std::move(*tail)));
      } else if (tail) {
        tree_.set(a.cursor.leaf, std::move(*tail));
        index_leaf(a.cursor.leaf);
      } else {
        tree_.remove(a.cursor.leaf);
      }
      result.event_end = result.event_start + n;
    }
    if (visit) visit(std::move(removed));
  } else {
    Located b = *locate(x + n, PositionUnit::Entity);
    result.event_end = b.event_index;
    std::vector<RichtextStateChunk> removed =
        tree_.drain(a.cursor, b.cursor, [&](btree::LeafHandle moved) { index_leaf(moved); });
    for (RichtextStateChunk& c : removed) {
      ids_.erase(tree_, ChunkIdIndex::key_of(c), btree::LeafHandle{});
      visitor(c);
      if (visit) visit(std::move(c));
    }
  }
  if (styles_) styles_->remove(x, x + n);
  if (saw_end) {
    uint64_t s = std::min(earliest, x);
    uint64_t e = std::min(latest_end, x);
    if (s != e) {
      auto ev = [&](uint64_t i) -> uint64_t { return i == 0 ? 0 : locate(i, PositionUnit::Entity)->event_index; };
      result.style_change = RemovalResult::StyleChange{s, e, ev(s), ev(e)};
    }
  }
  return result;
}

// ---- marks ----

StyleRangeMap& RichtextState::style_ranges_mut() {
  cache_.reset();
  if (!styles_) styles_.emplace();
  return *styles_;
}

RtResult<void> RichtextState::mark_with_entity_index(uint64_t s, uint64_t e, const StyleOpRef& style) {
  cache_.reset();
  if (tree_.empty()) return support::fail(SevoError::arg_err("Cannot mark an empty tree"));
  if (s > e) return support::fail(SevoError::end_index_less_than_start_index(s, e));
  if (e > len_entity()) return support::fail(SevoError::out_of_bound(e, len_entity(), "mark range"));
  (void)place_element_at_entity_index(e, RichtextStateChunk::anchor(style, AnchorType::End));
  (void)place_element_at_entity_index(s, RichtextStateChunk::anchor(style, AnchorType::Start));
  style_ranges_mut().add_style(s, e + 2, style);
  return {};
}

void RichtextState::add_style_over_entity_range(uint64_t start, uint64_t end, const StyleOpRef& style) {
  style_ranges_mut().add_style(start, end, style);
}

bool RichtextState::range_has_style_key(uint64_t start, uint64_t end, std::string_view key) const {
  return styles_ && styles_->range_has_style_key(start, end, key);
}

RtResult<RichtextState::RangeStyles> RichtextState::get_entity_range_and_text_styles_at_range(uint64_t start,
                                                                                             uint64_t end,
                                                                                             PositionUnit unit) {
  if (tree_.empty()) return RangeStyles{};
  if (end < start) return support::fail(SevoError::end_index_less_than_start_index(start, end));
  auto a = entity_index_for_text_insert(start, unit);
  if (!a) return support::fail(a.error());
  auto b = entity_index_for_text_insert(end, unit);
  if (!b) return support::fail(b.error());
  RangeStyles r{a->first, b->first, std::nullopt};
  if (!has_style() || r.entity_end == 0) return r;
  btree::QueryResult qa = *styles_->tree().query_by(r.entity_start, [](uint64_t l) { return l; });
  btree::QueryResult qb =
      *styles_->tree().query_by(std::max(r.entity_end, uint64_t{1}) - 1, [](uint64_t l) { return l; });
  if (qa.cursor.leaf == qb.cursor.leaf) r.styles = styles_->tree().get(qa.cursor.leaf).styles;
  return r;
}

RtResult<void> RichtextState::unmark(uint64_t start, uint64_t end, std::string_view key, PositionUnit unit) {
  if (start >= end) return support::fail(SevoError::arg_err("Start must be less than end"));
  const uint64_t length = len(unit);
  if (end > length) return support::fail(SevoError::out_of_bound(end, length, "RichtextState::unmark: end past the text"));
  auto range = get_entity_range_and_text_styles_at_range(start, end, unit);
  if (!range) return support::fail(range.error());
  if (range->styles && range->styles->has_key_value(key, SevoValue())) return {};
  if (!range_has_style_key(range->entity_start, range->entity_end, key)) return {};
  // The unmark must outrank every op of the key it covers, or the style map
  // keeps the old winner and the call would report a change it did not
  // make. A text without a document has no clock, so it takes the Lamport
  // number just above the greatest one it covers.
  Lamport top = 0;
  for (const auto& run : styles_->runs_in_range(range->entity_start, range->entity_end)) {
    if (const Styles::OpSet* ops = run.styles->find(key); ops && !ops->empty()) top = std::max(top, ops->back()->lamport);
  }
  const bool full = top == std::numeric_limits<Lamport>::max();
  auto style = std::make_shared<StyleOp>(StyleOp{full ? top : top + 1, full ? std::numeric_limits<PeerID>::max() : 0, 0,
                                                 InternalString(key), SevoValue(), TextStyleInfoFlag{0x84}});
  return mark_with_entity_index(range->entity_start, range->entity_end, style);
}

// ---- reading out with styles ----

std::vector<RichtextSpan> RichtextState::iter() const {
  std::vector<RichtextSpan> out;
  std::vector<StyleRangeMap::RunView> runs;
  if (styles_) runs = styles_->runs_in_range(0, styles_->total_len());
  std::size_t r = 0;
  std::size_t meta_for = SIZE_MAX;
  StyleMeta meta;
  uint64_t x = 0;
  for (const RichtextStateChunk& c : tree_) {
    if (c.is_anchor()) {
      ++x;
      continue;
    }
    StyleMeta attrs;
    while (r < runs.size() && x >= runs[r].to) ++r;
    if (r < runs.size() && x >= runs[r].from) {
      if (meta_for != r) meta = StyleMeta::from_styles(*runs[r].styles), meta_for = r;
      attrs = meta;
    }
    out.push_back(RichtextSpan{StringSlice(c.text().text), std::move(attrs)});
    x += c.unicode_len();
  }
  return out;
}

SevoValue RichtextState::get_richtext_value() const {
  std::vector<SevoValue> list;
  std::optional<SevoValue> prev_attrs;
  std::string pending;
  auto flush = [&]() {
    if (!prev_attrs) return;
    SevoMap m;
    m.insert_or_assign("insert", SevoValue(std::move(pending)));
    const SevoMapValue* am = prev_attrs->as_map();
    if (am && !(*am)->empty()) m.insert_or_assign("attributes", *prev_attrs);
    list.emplace_back(std::move(m));
    pending.clear();
  };
  for (const RichtextSpan& span : iter()) {
    SevoValue attrs = span.attributes.to_value();
    if (prev_attrs && *prev_attrs == attrs) {
      pending.append(span.text.as_str());
      continue;
    }
    flush();
    prev_attrs = std::move(attrs);
    pending.assign(span.text.as_str());
  }
  flush();
  return SevoValue(std::move(list));
}

RtResult<std::vector<RichtextState::DeltaPiece>> RichtextState::delta_of_range(uint64_t start, uint64_t end,
                                                                              PositionUnit unit) const {
  std::vector<DeltaPiece> out;
  if (end < start) return support::fail(SevoError::end_index_less_than_start_index(start, end));
  if (start == end) return out;
  if (tree_.empty()) return support::fail(SevoError::out_of_bound(start, 0, ""));
  if (end > len(unit)) return support::fail(SevoError::out_of_bound(end, len(unit), ""));
  Located ca = *locate(start, unit);
  Located cb = *locate(end, unit);
  uint64_t a = index_of_cursor(ca.cursor, PositionUnit::Entity);
  uint64_t b = index_of_cursor(cb.cursor, PositionUnit::Entity);
  std::vector<StyleRangeMap::RunView> runs;
  if (styles_) runs = styles_->runs_in_range(a, b);
  if (runs.empty()) runs.push_back(StyleRangeMap::RunView{a, UINT64_MAX, &empty_styles()});
  std::size_t r = 0;
  uint64_t counter = a;
  bool failed = false;
  SevoError err = SevoError::out_of_bound(0, 0, "");
  walk_between(ca.cursor, cb.cursor, [&](const RichtextStateChunk& c, uint64_t from, uint64_t to) {
    if (c.is_anchor()) {
      counter += to > from ? 1 : 0;
      return true;
    }
    while (from < to) {
      while (r + 1 < runs.size() && counter >= runs[r].to) ++r;
      uint64_t piece_end = std::min(to, from + (runs[r].to > counter ? runs[r].to - counter : to - from));
      auto text = chunk_substring(c.text(), static_cast<uint32_t>(from), static_cast<uint32_t>(piece_end));
      if (!text) {
        failed = true;
        err = SevoError::out_of_bound(piece_end, c.unicode_len(), "Slice delta out of bound");
        return false;
      }
      StyleMeta meta = StyleMeta::from_styles(*runs[r].styles);
      if (!out.empty() && out.back().attributes == meta) out.back().text.append(*text);
      else out.push_back(DeltaPiece{std::string(*text), std::move(meta)});
      counter += piece_end - from;
      from = piece_end;
    }
    return true;
  });
  if (failed) return support::fail(err);
  return out;
}

uint64_t ContinuousIndexConverter::convert_entity_index_to_event_index(uint64_t x) {
  if (last_) {
    if (x == last_->entity) return last_->event;
    support::check(x > last_->entity, "assertion failed: entity_index > last.entity_index");
    uint64_t off = x - last_->entity + last_->offset;
    if (off < last_->leaf_len) return state_.index_of_cursor(ChunkCursor{last_->leaf, off}, PositionUnit::Event);
  }
  Located l = *state_.locate(x, PositionUnit::Entity);
  uint64_t ev = state_.index_of_cursor(l.cursor, PositionUnit::Event);
  last_ = Last{l.cursor.leaf, l.cursor.offset, x, ev, state_.tree().get(l.cursor.leaf).entity_len()};
  return ev;
}

}  // namespace sevo::richtext

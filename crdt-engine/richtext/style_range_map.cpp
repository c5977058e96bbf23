#include "sevo/richtext/style_range_map.h"

#include <algorithm>

#include "support/fatal.h"

namespace sevo::richtext {
namespace {

auto key_less = [](const Styles::Entry& e, std::string_view k) { return e.first.as_str() < k; };
auto op_less = [](const StyleOpRef& a, const StyleOp& b) { return style_op_less(*a, b); };

}  // namespace

const Styles::OpSet* Styles::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
  if (it == entries_.end() || it->first.as_str() != key) return nullptr;
  return &it->second;
}

void Styles::insert(const StyleOpRef& op) {
  std::string_view key = op->key.as_str();
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
  if (it == entries_.end() || it->first.as_str() != key) {
    entries_.insert(it, Entry{op->key, OpSet{op}});
    return;
  }
  OpSet& set = it->second;
  auto at = std::lower_bound(set.begin(), set.end(), *op, op_less);
  if (at != set.end() && style_op_same_order(**at, *op)) return;
  set.insert(at, op);
}

bool Styles::remove(const StyleOp& op) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), op.key.as_str(), key_less);
  if (it == entries_.end() || it->first != op.key) return false;
  OpSet& set = it->second;
  auto at = std::lower_bound(set.begin(), set.end(), op, op_less);
  if (at == set.end() || !style_op_same_order(**at, op)) return false;
  set.erase(at);
  if (set.empty()) entries_.erase(it);
  return true;
}

bool Styles::contains(const StyleOp& op) const {
  const OpSet* set = find(op.key.as_str());
  if (!set) return false;
  auto at = std::lower_bound(set->begin(), set->end(), op, op_less);
  return at != set->end() && style_op_same_order(**at, op);
}

bool Styles::has_key_value(std::string_view key, const SevoValue& value) const {
  const OpSet* set = find(key);
  return set && set->back()->value == value;
}

Styles Styles::intersect(const Styles& other) const {
  Styles out;
  for (const Entry& e : entries_) {
    const OpSet* theirs = other.find(e.first.as_str());
    if (!theirs) continue;
    OpSet kept;
    for (const StyleOpRef& op : e.second) {
      auto at = std::lower_bound(theirs->begin(), theirs->end(), *op, op_less);
      if (at != theirs->end() && style_op_same_order(**at, *op)) kept.push_back(op);
    }
    if (!kept.empty()) out.entries_.emplace_back(e.first, std::move(kept));
  }
  return out;
}

bool operator==(const Styles& a, const Styles& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    const auto& x = a.entries_[i];
    const auto& y = b.entries_[i];
    if (x.first != y.first || x.second.size() != y.second.size()) return false;
    for (std::size_t k = 0; k < x.second.size(); ++k)
      if (!style_op_equal(x.second[k], y.second[k])) return false;
  }
  return true;
}

const Styles& empty_styles() {
  static const Styles* kEmpty = new Styles();
  return *kEmpty;
}

StyleMeta StyleMeta::from_styles(const Styles& s) {
  StyleMeta m;
  m.items.reserve(s.entries().size());
  for (const auto& [key, set] : s.entries()) {
    const StyleOp& win = *set.back();
    m.items.emplace_back(std::string(key.as_str()), StyleMetaItem{win.value, win.lamport, win.peer});
  }
  return m;
}

SevoValue StyleMeta::to_value() const {
  ValueMap map;
  for (const auto& [key, item] : items)
    if (!item.value.is_null()) map.insert_or_assign(key, item.value);
  return map;
}

StyleRangeMap::StyleRangeMap() { tree_.push_back_leaf(StyleRun{Styles(), kInitialLen}); }

btree::QueryResult StyleRangeMap::locate(uint64_t pos) const {
  auto q = tree_.query_by(pos, [](uint64_t l) { return l; });
  support::check(q.has_value(), "style range map without runs");
  return *q;
}

Styles StyleRangeMap::styles_for_insert(uint64_t pos) const {
  if (!has_style_ || pos == 0 || pos >= total_len()) return Styles();
  btree::QueryResult q = locate(pos);
  const StyleRun& r = tree_.get(q.cursor.leaf);
  if (q.cursor.offset > 0) return r.styles;
  auto prev = tree_.prev_leaf(q.cursor.leaf);
  if (!prev) return Styles();
  return tree_.get(*prev).styles.intersect(r.styles);
}

Styles StyleRangeMap::insert(uint64_t pos, uint64_t len) {
  if (!has_style_ || len == 0) return Styles();
  if (pos == 0) {
    btree::LeafHandle first = *tree_.first_leaf();
    const StyleRun& r = tree_.get(first);
    if (r.styles.empty() || r.len == 0) tree_.update(first, [&](StyleRun& x) { x.len += len; });
    else tree_.insert_before(first, StyleRun{Styles(), len});
    return Styles();
  }
  if (pos >= total_len()) {
    btree::LeafHandle last = *tree_.last_leaf();
    if (tree_.get(last).styles.empty()) tree_.update(last, [&](StyleRun& x) { x.len += len; });
    else tree_.push_back_leaf(StyleRun{Styles(), len});
    return Styles();
  }
  btree::QueryResult q = locate(pos);
  btree::LeafHandle right = q.cursor.leaf;
  if (q.cursor.offset > 0) {
    tree_.update(right, [&](StyleRun& x) { x.len += len; });
    return tree_.get(right).styles;
  }
  btree::LeafHandle left = *tree_.prev_leaf(right);
  Styles s = tree_.get(left).styles.intersect(tree_.get(right).styles);
  if (s == tree_.get(right).styles) {
    tree_.update(right, [&](StyleRun& x) { x.len += len; });
  } else {
    tree_.insert_before(right, StyleRun{s, len});
  }
  return s;
}

void StyleRangeMap::remove(uint64_t start, uint64_t end) {
  if (!has_style_ || end <= start) return;
  btree::QueryResult a = locate(start);
  btree::QueryResult b = locate(end);
  if (a.cursor.leaf == b.cursor.leaf) {
    uint64_t n = end - start;
    const StyleRun& r = tree_.get(a.cursor.leaf);
    if (r.len <= n) tree_.remove(a.cursor.leaf);
    else tree_.update(a.cursor.leaf, [&](StyleRun& x) { x.len -= n; });
    return;
  }
  tree_.drain(a.cursor, b.cursor);
}

void StyleRangeMap::add_style(uint64_t start, uint64_t end, const StyleOpRef& style,
                              std::vector<ReportEntry>* report) {
  has_style_ = true;
  if (end <= start) return;
  std::optional<btree::LeafHandle> stop = tree_.cut(locate(end).cursor);
  std::optional<btree::LeafHandle> first = tree_.cut(locate(start).cursor);
  if (!first) return;
  uint64_t pos = start;
  std::vector<btree::LeafHandle> empties;
  for (std::optional<btree::LeafHandle> h = first; h && h != stop; h = tree_.next_leaf(*h)) {
    if (tree_.get(*h).len == 0) empties.push_back(*h);
  }
  tree_.update_range(*first, stop, [&](StyleRun& r) {
    r.styles.insert(style);
    if (report) report->push_back(ReportEntry{pos, pos + r.len, StyleMeta::from_styles(r.styles)});
    pos += r.len;
  });
  for (btree::LeafHandle h : empties) tree_.remove(h);
}

std::vector<StyleRangeMap::RunView> StyleRangeMap::runs_in_range(uint64_t start, uint64_t end) const {
  std::vector<RunView> out;
  if (end <= start) return out;
  btree::QueryResult q = locate(start);
  uint64_t run_start = start - q.cursor.offset;
  for (auto it = tree_.iter_from(q.cursor.leaf); it != tree_.end() && run_start < end; ++it) {
    uint64_t run_end = run_start + it->len;
    if (run_end > start) out.push_back(RunView{std::max(run_start, start), std::min(run_end, end), &it->styles});
    run_start = run_end;
  }
  return out;
}

const Styles& StyleRangeMap::styles_at(uint64_t pos) const { return tree_.get(locate(pos).cursor.leaf).styles; }

bool StyleRangeMap::range_has_style_key(uint64_t start, uint64_t end, std::string_view key) const {
  if (!has_style_ || start >= end) return false;
  for (const RunView& r : runs_in_range(start, end))
    if (r.styles->find(key)) return true;
  return false;
}

std::optional<uint64_t> StyleRangeMap::remove_style_backward(uint64_t pos, const StyleOp& op) {
  btree::QueryResult q = locate(pos);
  btree::LeafHandle h = q.cursor.leaf;
  uint64_t run_start = pos - q.cursor.offset;
  std::optional<uint64_t> earliest;
  while (true) {
    if (!tree_.get(h).styles.contains(op)) break;
    tree_.update(h, [&](StyleRun& r) { r.styles.remove(op); });
    earliest = run_start;
    auto prev = tree_.prev_leaf(h);
    if (!prev) break;
    h = *prev;
    run_start -= tree_.get(h).len;
  }
  return earliest;
}

}  // namespace sevo::richtext

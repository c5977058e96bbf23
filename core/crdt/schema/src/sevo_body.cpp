#include "morva/crdt/sevo_body.h"

#include <algorithm>

#include "support/uuid.h"

namespace morva::crdt::sevo_body {

SevoBodyError SevoBodyError::invalid_block_uuid(std::string_view text) {
  return SevoBodyError{"invalid block UUID `" + std::string(text) + "`"};
}

std::string new_block_id() { return support::Uuid::v4().to_string(); }

BodyResult<std::string> parse_block_id(std::string_view text) {
  auto uuid = support::Uuid::parse(text);
  if (!uuid) return support::fail(SevoBodyError::invalid_block_uuid(text));
  return uuid->to_string();
}

namespace {
BlockSnapshot* find_block(std::vector<BlockSnapshot>& roots, std::string_view id) {
  // Explicit stack: a body may nest deeper than the call stack should.
  std::vector<BlockSnapshot*> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    BlockSnapshot* b = stack.back();
    stack.pop_back();
    if (b->id == id) return b;
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}
const BlockSnapshot* find_block(const std::vector<BlockSnapshot>& roots, std::string_view id) {
  return find_block(const_cast<std::vector<BlockSnapshot>&>(roots), id);
}
}  // namespace

BodyResult<BlockSnapshot> MemBody::block(std::string_view id) const {
  if (const BlockSnapshot* b = find_block(roots_, id)) return *b;
  return support::fail(SevoBodyError{"block `" + std::string(id) + "` not found"});
}

BodyResult<RootBlockWindow> MemBody::root_block_window(uint64_t offset, uint64_t limit) const {
  ++windows_read_;
  RootBlockWindow w;
  w.total = roots_.size();
  w.offset = std::min<uint64_t>(offset, roots_.size());
  uint64_t end = w.offset + std::min<uint64_t>(limit, roots_.size() - w.offset);
  w.blocks.assign(roots_.begin() + static_cast<ptrdiff_t>(w.offset), roots_.begin() + static_cast<ptrdiff_t>(end));
  return w;
}

BodyResult<std::vector<StoredAttrs>> MemBody::root_outline() const {
  std::vector<StoredAttrs> out;
  for (const auto& r : roots_) out.push_back(r.attrs);
  return out;
}

BodyResult<BlockOutline> MemBody::block_outline(std::string_view id) const {
  const BlockSnapshot* b = find_block(roots_, id);
  if (b == nullptr) return support::fail(SevoBodyError{"block `" + std::string(id) + "` not found"});
  BlockOutline out{b->attrs, {}};
  for (const auto& c : b->children) out.children.push_back(c.attrs);
  return out;
}

BodyResult<void> MemBody::replace_sibling_ranges(const std::vector<SiblingRangeSwap>& swaps) {
  // Work on a copy so that a failing swap leaves the body as it was.
  std::vector<BlockSnapshot> next = roots_;
  std::vector<size_t> order(swaps.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Per parent, from the largest index down, so earlier indexes stay valid.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return swaps[a].index > swaps[b].index; });
  std::vector<std::pair<const std::optional<std::string>*, std::pair<uint64_t, uint64_t>>> taken;
  for (size_t i : order) {
    const SiblingRangeSwap& s = swaps[i];
    if (s.expected.empty() && s.replacement.empty()) return support::fail(SevoBodyError{"empty sibling range swap"});
    const uint64_t end = s.index + s.expected.size();
    if (end < s.index) return support::fail(SevoBodyError{"sibling range overflows"});
    for (const auto& [parent, range] : taken) {
      if (*parent != s.parent) continue;
      const bool both_remove = range.first < range.second && s.index < end;
      if (both_remove && s.index < range.second && range.first < end) {
        return support::fail(SevoBodyError{"sibling ranges overlap"});
      }
      if ((s.index == end && range.first < s.index && s.index < range.second) ||
          (range.first == range.second && s.index < range.first && range.first < end)) {
        return support::fail(SevoBodyError{"insertion lies inside removed range"});
      }
    }
    taken.push_back({&s.parent, {s.index, end}});
    std::vector<BlockSnapshot>* list = &next;
    if (s.parent) {
      BlockSnapshot* p = find_block(next, *s.parent);
      if (p == nullptr) return support::fail(SevoBodyError{"block `" + *s.parent + "` not found"});
      list = &p->children;
    }
    if (end > list->size()) return support::fail(SevoBodyError{"sibling range overflows"});
    if (!std::equal(s.expected.begin(), s.expected.end(), list->begin() + static_cast<ptrdiff_t>(s.index))) {
      return support::fail(SevoBodyError{"sibling range no longer matches"});
    }
    list->erase(list->begin() + static_cast<ptrdiff_t>(s.index), list->begin() + static_cast<ptrdiff_t>(end));
    list->insert(list->begin() + static_cast<ptrdiff_t>(s.index), s.replacement.begin(), s.replacement.end());
  }
  roots_ = std::move(next);
  return {};
}

}  // namespace morva::crdt::sevo_body

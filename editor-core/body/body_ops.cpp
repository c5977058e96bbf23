// Writes of a body: the nine block operations, ranged deletion and sibling
// range swaps. Every check of an operation runs before its first engine
// write (text boundaries and nesting depth included), so a refused write
// leaves document and index untouched; a successful write ends with one
// commit.
#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>

#include "body_internal.h"

namespace sevo_body {

using namespace detail;

namespace detail {

BodyResult<TreeID> create_block(const TreeHandler& tree, const BlockId& id, const std::optional<TreeID>& parent,
                                size_t index, std::string_view text, const BlockAttrs& attrs) {
  auto engine = [](const sevo::SevoError& e) { return support::fail(SevoBodyError::engine(e)); };
  auto node = tree.create_at(parent_ref(parent), index);
  if (!node) return engine(node.error());
  SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, *node));
  if (auto r = meta.insert("block_id", sevo::SevoValue(id.str())); !r) return engine(r.error());
  if (auto r = meta.insert("kind", sevo::SevoValue("paragraph")); !r) return engine(r.error());
  auto text_child = meta.ensure_mergeable_text("text");
  if (!text_child) return engine(text_child.error());
  if (!text.empty()) {
    if (auto r = text_child->insert_utf8(0, text); !r) return engine(r.error());
  }
  auto attrs_child = meta.ensure_mergeable_map("attrs");
  if (!attrs_child) return engine(attrs_child.error());
  for (const auto& [key, value] : attrs) {
    if (auto r = attrs_child->insert(key, to_engine_value(value)); !r) return engine(r.error());
  }
  return *node;
}

BodyResult<void> create_subtree(const TreeHandler& tree, const BlockSnapshot& block,
                                const std::optional<TreeID>& parent, size_t index,
                                std::vector<std::pair<BlockId, TreeID>>& created) {
  SUPPORT_TRY_ASSIGN(TreeID node, create_block(tree, block.id, parent, index, block.text, block.attrs));
  created.emplace_back(block.id, node);
  for (size_t k = 0; k < block.children.size(); ++k) SUPPORT_TRY(create_subtree(tree, block.children[k], node, k, created));
  return {};
}

}  // namespace detail

namespace {

// Refuses before any write when the document cannot take edits at all.
BodyResult<void> check_writable(const sevo::SevoDoc& doc, const TreeHandler& tree) {
  if (!doc.can_edit()) return support::fail(SevoBodyError::engine(sevo::SevoError::edit_when_detached()));
  if (!tree.is_fractional_index_enabled())
    return support::fail(SevoBodyError::engine(
        sevo::SevoError::tree_error(sevo::SevoTreeError::fractional_index_not_enabled())));
  return {};
}

SevoBodyError too_deep() {
  return SevoBodyError::invalid_schema("blocks nest deeper than " + std::to_string(kMaxBlockDepth) + " levels");
}

// Depth of the level below `parent` (1 for the root level).
BodyResult<size_t> level_below(const TreeHandler& tree, const std::optional<TreeID>& parent) {
  if (!parent) return size_t{1};
  auto depth = node_depth(tree, *parent);
  if (!depth) return support::fail(SevoBodyError::invalid_schema("active block is unreachable"));
  return *depth + 1;
}

struct TextBlock {
  TreeID node;
  TextHandler text;
  size_t len = 0;
};

BodyResult<TextBlock> resolve_text_block(const SevoBody& body, const TreeHandler& tree, const BlockId& id) {
  SUPPORT_TRY_ASSIGN(TreeID node, body.node_for_block(id));
  SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, node));
  SUPPORT_TRY(read_block_kind(meta));
  SUPPORT_TRY_ASSIGN(TextHandler text, read_text_container(meta));
  size_t len = text.len_utf16();
  return TextBlock{node, std::move(text), len};
}

// A position inside a surrogate pair would fail half-way through a write.
BodyResult<void> check_boundary(const TextBlock& b, size_t pos) {
  if (auto r = b.text.check_char_boundary(pos, sevo::TextPosUnit::Utf16); !r)
    return support::fail(SevoBodyError::engine(r.error()));
  return {};
}

BodyResult<Position> locate(const TreeHandler& tree, TreeID node, const BlockId& id) {
  auto pos = node_position(tree, node);
  if (!pos) return support::fail(SevoBodyError::invalid_schema("active block `" + id.str() + "` is unreachable"));
  return *pos;
}

size_t saturating_add(size_t a, size_t b) {
  return b > std::numeric_limits<size_t>::max() - a ? std::numeric_limits<size_t>::max() : a + b;
}


#define BODY_ENGINE(expr)                                                           \
  do {                                                                              \
    auto body_engine_r_ = (expr);                                                   \
    if (!body_engine_r_) return support::fail(SevoBodyError::engine(body_engine_r_.error())); \
  } while (0)

}  // namespace

// Block deletion without a commit; every check precedes the first write.
static BodyResult<BlockDeletion> delete_blocks(const SevoBody& body, SevoBody::Index& index, const TreeHandler& tree,
                                               const std::vector<BlockId>& targets) {
  if (targets.empty()) return support::fail(SevoBodyError::empty_deletion());
  std::vector<TreeID> nodes;
  for (const auto& t : targets) {
    SUPPORT_TRY_ASSIGN(TreeID n, body.node_for_block(t));
    nodes.push_back(n);
  }
  std::unordered_set<std::string> seen;
  for (const auto& t : targets)
    if (!seen.insert(t.str()).second) return support::fail(SevoBodyError::duplicate_deletion_target(t.str()));
  std::vector<Position> positions;
  for (TreeID n : nodes) {
    auto pos = node_position(tree, n);
    if (!pos) return support::fail(SevoBodyError::invalid_schema("active block targeted for deletion is unreachable"));
    positions.push_back(*pos);
  }
  const size_t i = positions[0].index;
  for (size_t k = 0; k < positions.size(); ++k)
    if (positions[k].parent != positions[0].parent || positions[k].index != i + k)
      return support::fail(SevoBodyError::non_contiguous_deletion());
  auto siblings = children_of(tree, parent_ref(positions[0].parent));
  const size_t n = targets.size();
  if (i > siblings.size() || n > siblings.size() - i) return support::fail(SevoBodyError::non_contiguous_deletion());
  for (size_t k = 0; k < n; ++k)
    if (siblings[i + k] != nodes[k]) return support::fail(SevoBodyError::non_contiguous_deletion());

  BlockDeletion report;
  report.index = i;
  if (positions[0].parent) {
    SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, *positions[0].parent));
    SUPPORT_TRY_ASSIGN(report.parent, read_block_id(meta));
  }
  if (i > 0) {
    SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, siblings[i - 1]));
    SUPPORT_TRY_ASSIGN(report.previous, read_block_id(meta));
  }
  if (i + n < siblings.size()) {
    SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, siblings[i + n]));
    SUPPORT_TRY_ASSIGN(report.next, read_block_id(meta));
  }
  for (TreeID node : nodes) SUPPORT_TRY(collect_subtree_ids(tree, node, report.removed));

  std::unique_lock lock(index.mutex);
  for (size_t k = n; k-- > 0;) BODY_ENGINE(tree.delete_(nodes[k]));
  for (const auto& id : report.removed) index.map.erase(id.str());
  report.deleted = targets;
  return report;
}

BodyResult<void> SevoBody::apply(BodyOp body_op) const {
  TreeHandler tree = body_tree(doc_);
  SUPPORT_TRY(check_writable(doc_, tree));
  Index& index = *index_;
  auto run = [&](auto& o) -> BodyResult<void> {
    using T = std::decay_t<decltype(o)>;
    if constexpr (std::is_same_v<T, op::InsertBlock>) {
      {
        std::shared_lock lock(index.mutex);
        if (index.map.count(o.id.str())) return support::fail(SevoBodyError::block_already_exists(o.id.str()));
      }
      SUPPORT_TRY(check_block_attrs(o.attrs));
      std::optional<TreeID> parent;
      if (o.parent) {
        SUPPORT_TRY_ASSIGN(parent, node_for_block(*o.parent));
      }
      size_t count = children_of(tree, parent_ref(parent)).size();
      if (o.index > count) return support::fail(SevoBodyError::invalid_sibling_index(o.index, count));
      SUPPORT_TRY_ASSIGN(size_t level, level_below(tree, parent));
      if (level > kMaxBlockDepth) return support::fail(too_deep());
      SUPPORT_TRY_ASSIGN(TreeID node, create_block(tree, o.id, parent, o.index, o.text, o.attrs));
      std::unique_lock lock(index.mutex);
      index.map.emplace(o.id.str(), node);
      return {};
    } else if constexpr (std::is_same_v<T, op::InsertText>) {
      SUPPORT_TRY_ASSIGN(TextBlock b, resolve_text_block(*this, tree, o.block));
      if (o.offset > b.len) return support::fail(SevoBodyError::invalid_utf16_range(o.block.str(), o.offset, o.offset, b.len));
      SUPPORT_TRY(check_boundary(b, o.offset));
      if (!o.text.empty()) BODY_ENGINE(b.text.insert_utf16(o.offset, o.text));
      return {};
    } else if constexpr (std::is_same_v<T, op::DeleteText> || std::is_same_v<T, op::ReplaceText>) {
      SUPPORT_TRY_ASSIGN(TextBlock b, resolve_text_block(*this, tree, o.block));
      size_t end = saturating_add(o.offset, o.len);
      if (b.len < end) return support::fail(SevoBodyError::invalid_utf16_range(o.block.str(), o.offset, end, b.len));
      SUPPORT_TRY(check_boundary(b, o.offset));
      SUPPORT_TRY(check_boundary(b, end));
      if (o.len != 0) BODY_ENGINE(b.text.delete_utf16(o.offset, o.len));
      if constexpr (std::is_same_v<T, op::ReplaceText>) {
        if (!o.text.empty()) BODY_ENGINE(b.text.insert_utf16(o.offset, o.text));
      }
      return {};
    } else if constexpr (std::is_same_v<T, op::SplitBlock>) {
      {
        std::shared_lock lock(index.mutex);
        if (index.map.count(o.new_block.str()))
          return support::fail(SevoBodyError::block_already_exists(o.new_block.str()));
      }
      SUPPORT_TRY_ASSIGN(TextBlock b, resolve_text_block(*this, tree, o.block));
      if (o.offset > b.len) return support::fail(SevoBodyError::invalid_utf16_range(o.block.str(), o.offset, o.offset, b.len));
      SUPPORT_TRY(check_boundary(b, o.offset));
      SUPPORT_TRY_ASSIGN(Position pos, locate(tree, b.node, o.block));
      auto tail = b.text.slice_utf16(o.offset, b.len);
      if (!tail) return support::fail(SevoBodyError::engine(tail.error()));
      SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, b.node));
      SUPPORT_TRY_ASSIGN(MapHandler attrs_map, read_attrs_container(meta));
      SUPPORT_TRY_ASSIGN(BlockAttrs attrs, read_block_attrs(attrs_map));
      // Attributes read from a peer's document may not pass the write rules.
      SUPPORT_TRY(check_block_attrs(attrs));
      SUPPORT_TRY_ASSIGN(TreeID node, create_block(tree, o.new_block, pos.parent, pos.index + 1, *tail, attrs));
      size_t len = b.text.len_utf16();
      if (o.offset != len) BODY_ENGINE(b.text.delete_utf16(o.offset, len - o.offset));
      std::unique_lock lock(index.mutex);
      index.map.emplace(o.new_block.str(), node);
      return {};
    } else if constexpr (std::is_same_v<T, op::MergeBlocks>) {
      SUPPORT_TRY_ASSIGN(TextBlock first, resolve_text_block(*this, tree, o.first));
      SUPPORT_TRY_ASSIGN(TextBlock second, resolve_text_block(*this, tree, o.second));
      SUPPORT_TRY_ASSIGN(Position p1, locate(tree, first.node, o.first));
      SUPPORT_TRY_ASSIGN(Position p2, locate(tree, second.node, o.second));
      if (p1.parent != p2.parent || p2.index != p1.index + 1)
        return support::fail(SevoBodyError::non_adjacent_paragraphs(o.first.str(), o.second.str()));
      std::string text = second.text.to_string();
      auto moving = children_of(tree, TreeParentId::node(second.node));
      size_t n = children_of(tree, TreeParentId::node(first.node)).size();
      if (!text.empty()) BODY_ENGINE(first.text.insert_utf16(first.len, text));
      for (size_t k = 0; k < moving.size(); ++k)
        BODY_ENGINE(tree.move_to(moving[k], TreeParentId::node(first.node), n + k));
      BODY_ENGINE(tree.delete_(second.node));
      std::unique_lock lock(index.mutex);
      index.map.erase(o.second.str());
      return {};
    } else if constexpr (std::is_same_v<T, op::MoveBlock>) {
      SUPPORT_TRY_ASSIGN(TreeID b, node_for_block(o.block));
      std::optional<TreeID> q;
      if (o.parent) {
        SUPPORT_TRY_ASSIGN(q, node_for_block(*o.parent));
        if (*q == b) return support::fail(SevoBodyError::invalid_move("a block cannot be its own parent"));
        std::vector<TreeID> stack = children_of(tree, TreeParentId::node(b));
        while (!stack.empty()) {
          TreeID n = stack.back();
          stack.pop_back();
          if (n == *q) return support::fail(SevoBodyError::invalid_move("a block cannot move below one of its descendants"));
          for (TreeID c : children_of(tree, TreeParentId::node(n))) stack.push_back(c);
        }
      }
      SUPPORT_TRY_ASSIGN(Position cur, locate(tree, b, o.block));
      size_t count = children_of(tree, parent_ref(q)).size();
      bool same_parent = cur.parent == q;
      if (same_parent && count > 0) --count;
      if (o.index > count) return support::fail(SevoBodyError::invalid_sibling_index(o.index, count));
      if (same_parent && o.index == cur.index) return {};
      SUPPORT_TRY_ASSIGN(size_t level, level_below(tree, q));
      if (level - 1 + subtree_height(tree, b) > kMaxBlockDepth) return support::fail(too_deep());
      BODY_ENGINE(tree.move_to(b, parent_ref(q), o.index));
      return {};
    } else if constexpr (std::is_same_v<T, op::DeleteBlock>) {
      SUPPORT_TRY(delete_blocks(*this, index, tree, {o.block}));
      return {};
    } else {
      static_assert(std::is_same_v<T, op::UpdateAttributes>);
      for (const auto& [key, value] : o.patch) {
        BlockAttrs one;
        one.emplace(key, value ? *value : BlockAttrValue{});
        SUPPORT_TRY(check_block_attrs(one));
      }
      SUPPORT_TRY_ASSIGN(TreeID node, node_for_block(o.block));
      SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, node));
      SUPPORT_TRY_ASSIGN(MapHandler attrs, read_attrs_container(meta));
      for (const auto& [key, value] : o.patch) {
        if (value) BODY_ENGINE(attrs.insert(key, to_engine_value(*value)));
        else BODY_ENGINE(attrs.delete_(key));
      }
      return {};
    }
  };
  SUPPORT_TRY(std::visit(run, body_op));
  doc_.commit();
  return {};
}

BodyResult<BlockId> SevoBody::split_block_by_handle(std::string_view handle, uint32_t offset) const {
  BlockId fresh;
  SUPPORT_TRY_ASSIGN(BlockId block, BlockId::parse(handle));
  SUPPORT_TRY(apply(op::SplitBlock{block, fresh, offset}));
  return fresh;
}

BodyResult<void> SevoBody::merge_blocks_by_handle(std::string_view first, std::string_view second) const {
  SUPPORT_TRY_ASSIGN(BlockId a, BlockId::parse(first));
  SUPPORT_TRY_ASSIGN(BlockId b, BlockId::parse(second));
  return apply(op::MergeBlocks{a, b});
}

BodyResult<BlockDeletion> SevoBody::delete_block_range(const std::vector<BlockId>& targets) const {
  TreeHandler tree = body_tree(doc_);
  SUPPORT_TRY(check_writable(doc_, tree));
  SUPPORT_TRY_ASSIGN(BlockDeletion report, delete_blocks(*this, *index_, tree, targets));
  doc_.commit();
  return report;
}

BodyResult<void> SevoBody::replace_sibling_range(const std::optional<BlockId>& parent, size_t start,
                                                 const std::vector<BlockSnapshot>& expected,
                                                 const std::vector<BlockSnapshot>& replacement) const {
  return replace_sibling_ranges({SiblingRangeSwap{expected, replacement, parent, start}});
}

BodyResult<void> SevoBody::replace_sibling_ranges(const std::vector<SiblingRangeSwap>& swaps) const {
  if (swaps.empty()) return support::fail(SevoBodyError::invalid_schema("empty sibling range swap"));
  TreeHandler tree = body_tree(doc_);
  SUPPORT_TRY(check_writable(doc_, tree));

  struct Plan {
    std::optional<TreeID> parent;
    const SiblingRangeSwap* swap;
    std::vector<TreeID> run;
  };
  std::vector<Plan> plans;
  std::map<std::optional<TreeID>, std::vector<std::pair<size_t, size_t>>> accepted;
  std::unordered_set<std::string> removed;
  std::vector<BlockId> removed_list;
  std::unordered_set<std::string> inserted;
  for (const auto& swap : swaps) {
    std::optional<TreeID> parent;
    if (swap.parent) {
      SUPPORT_TRY_ASSIGN(parent, node_for_block(*swap.parent));
    }
    auto siblings = children_of(tree, parent_ref(parent));
    if (swap.expected.size() > std::numeric_limits<size_t>::max() - swap.start)
      return support::fail(SevoBodyError::invalid_schema("sibling range overflows"));
    size_t end = swap.start + swap.expected.size();
    if (end > siblings.size()) return support::fail(SevoBodyError::invalid_sibling_index(end, siblings.size()));
    std::vector<TreeID> run(siblings.begin() + static_cast<ptrdiff_t>(swap.start),
                            siblings.begin() + static_cast<ptrdiff_t>(end));
    for (size_t k = 0; k < run.size(); ++k) {
      SUPPORT_TRY_ASSIGN(BlockSnapshot current, snapshot_node(tree, run[k]));
      if (!(current == swap.expected[k]))
        return support::fail(SevoBodyError::invalid_schema("sibling range no longer matches its expected snapshot"));
    }
    auto& runs = accepted[parent];
    for (const auto& [s, e] : runs)
      if (s < end && swap.start < e) return support::fail(SevoBodyError::invalid_schema("sibling range swaps overlap"));
    runs.emplace_back(swap.start, end);
    for (TreeID node : run) {
      std::vector<BlockId> ids;
      SUPPORT_TRY(collect_subtree_ids(tree, node, ids));
      for (auto& id : ids) {
        if (!removed.insert(id.str()).second) return support::fail(SevoBodyError::block_already_exists(id.str()));
        removed_list.push_back(std::move(id));
      }
    }
    std::vector<std::string> swap_ids;
    std::unordered_set<std::string> swap_set;
    SUPPORT_TRY_ASSIGN(size_t level, level_below(tree, parent));
    for (const auto& root : swap.replacement) {
      if (level - 1 + snapshot_height(root) > kMaxBlockDepth) return support::fail(too_deep());
      std::vector<const BlockSnapshot*> stack{&root};
      while (!stack.empty()) {
        const BlockSnapshot* b = stack.back();
        stack.pop_back();
        SUPPORT_TRY(check_block_attrs(b->attrs));
        if (!swap_set.insert(b->id.str()).second) return support::fail(SevoBodyError::block_already_exists(b->id.str()));
        swap_ids.push_back(b->id.str());
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
      }
    }
    for (const auto& id : swap_ids)
      if (!inserted.insert(id).second) return support::fail(SevoBodyError::block_already_exists(id));
    plans.push_back(Plan{parent, &swap, std::move(run)});
  }

  std::unique_lock lock(index_->mutex);
  for (const auto& [id, node] : index_->map) {
    if (inserted.count(id) && !removed.count(id)) return support::fail(SevoBodyError::block_already_exists(id));
    auto deleted = is_deleted(tree, node);
    if (!deleted || *deleted)
      return support::fail(SevoBodyError::invalid_schema("block index contains unreachable block `" + id + "`"));
  }

  // Root level first, then parents by (peer, counter); std::optional orders
  // none before any node.
  std::vector<Plan*> order;
  for (auto& p : plans) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [](const Plan* a, const Plan* b) {
    if (a->parent != b->parent) return a->parent < b->parent;
    return a->swap->start > b->swap->start;
  });
  for (Plan* p : order)
    for (size_t k = p->run.size(); k-- > 0;) BODY_ENGINE(tree.delete_(p->run[k]));

  std::stable_sort(order.begin(), order.end(), [](const Plan* a, const Plan* b) {
    if (a->parent != b->parent) return a->parent < b->parent;
    return a->swap->start < b->swap->start;
  });
  std::map<std::optional<TreeID>, std::vector<std::pair<size_t, size_t>>> placed;
  std::vector<std::pair<BlockId, TreeID>> created;
  for (Plan* p : order) {
    const auto& swap = *p->swap;
    if (swap.replacement.empty()) continue;
    size_t removed_before = 0;
    for (const auto& q : plans)
      if (q.parent == p->parent && q.swap->start < swap.start) removed_before += q.swap->expected.size();
    size_t inserted_before = 0;
    for (const auto& [s, len] : placed[p->parent])
      if (s <= swap.start) inserted_before += len;
    // Cannot happen after the overlap check; kept as the stated refusal.
    if (swap.start < removed_before)
      return support::fail(SevoBodyError::invalid_schema("insertion lies inside removed range"));
    size_t position = swap.start - removed_before + inserted_before;
    for (size_t k = 0; k < swap.replacement.size(); ++k)
      SUPPORT_TRY(create_subtree(tree, swap.replacement[k], p->parent, position + k, created));
    placed[p->parent].emplace_back(swap.start, swap.replacement.size());
  }
  for (const auto& id : removed_list) index_->map.erase(id.str());
  for (const auto& [id, node] : created) index_->map.emplace(id.str(), node);
  lock.unlock();
  doc_.commit();
  return {};
}

sevo::Subscription SevoBody::subscribe_commit_events(
    std::shared_ptr<std::function<void(const sevo::DiffEvent&)>> callback) const {
  return doc_.subscribe_root([callback](const sevo::DiffEvent& e) { (*callback)(e); });
}

}  // namespace sevo_body

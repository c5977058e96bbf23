#include "sevo/diff/tree_cache.h"

namespace sevo {
namespace {

auto internal(std::string what) { return support::fail(SevoError::unknown(std::move(what))); }

}  // namespace

TreeParentId tree_op_parent(const TreeOpData& op) {
  if (op.kind == TreeOpData::Kind::kDelete) return TreeParentId::deleted();
  return tree_parent_from_op(op.parent);
}

std::optional<FractionalIndex> tree_op_position(const TreeOpData& op) {
  if (op.kind == TreeOpData::Kind::kDelete) return std::nullopt;
  return FractionalIndex::from_bytes(op.position);
}

const TreeMove* TreeCacheForDiff::last_effective_move(TreeID node) const {
  if (node == kDeletedTreeRoot) return nullptr;
  auto it = tree_.find(node);
  if (it == tree_.end()) return nullptr;
  for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) {
    if (m->second.effected) return &m->second;
  }
  return nullptr;
}

TreeCacheForDiff::ParentAt TreeCacheForDiff::get_parent(TreeID node) const {
  const TreeMove* m = last_effective_move(node);
  if (m == nullptr) return ParentAt{};
  return ParentAt{tree_op_parent(*m->op), tree_op_position(*m->op), m->id};
}

support::Result<bool, SevoError> TreeCacheForDiff::is_parent_deleted(const TreeParentId& parent) const {
  TreeParentId p = parent;
  // Every node is passed at most once on a chain that ends.
  for (size_t steps = 0; steps <= tree_.size(); ++steps) {
    switch (p.kind()) {
      case TreeParentId::Kind::kDeleted: return true;
      case TreeParentId::Kind::kRoot:
      case TreeParentId::Kind::kUnexist: return false;
      case TreeParentId::Kind::kNode: p = get_parent(p.id()).parent; break;
    }
  }
  return internal("the parents of tree node " + parent.debug() + " form a cycle");
}

support::Result<bool, SevoError> TreeCacheForDiff::is_ancestor_of(TreeID node, const TreeParentId& parent) const {
  if (tree_.count(node) == 0) return false;
  TreeParentId p = parent;
  for (size_t steps = 0; steps <= tree_.size(); ++steps) {
    if (p.kind() != TreeParentId::Kind::kNode) return false;
    if (p.id() == node) return true;
    TreeParentId next = get_parent(p.id()).parent;
    if (next.kind() == TreeParentId::Kind::kNode && next.id() == p.id()) {
      return internal("tree node " + p.debug() + " is its own parent");
    }
    p = next;
  }
  return internal("the parents of tree node " + parent.debug() + " form a cycle");
}

support::Result<bool, SevoError> TreeCacheForDiff::apply_op(TreeMove move) {
  const TreeOpData& op = *move.op;
  const TreeParentId parent = tree_op_parent(op);
  bool effected = true;
  if (op.kind != TreeOpData::Kind::kDelete && parent.kind() == TreeParentId::Kind::kNode) {
    auto cycle = is_ancestor_of(op.target, parent);
    if (!cycle) return support::fail(cycle.error());
    effected = !*cycle;
  }
  if (move.id.counter >= 0) {
    current_vv_.insert(move.id.peer, move.id.counter == INT32_MAX ? INT32_MAX : move.id.counter + 1);
  } else {
    current_vv_.remove(move.id.peer);
  }
  move.effected = effected;
  tree_[op.target][{move.id.lamport, move.id.peer}] = std::move(move);
  return effected;
}

support::Result<std::monostate, SevoError> TreeCacheForDiff::retreat_op(const TreeMove& move) {
  auto it = tree_.find(move.op->target);
  if (it == tree_.end()) return internal("a retreated tree move names a node the cache does not hold");
  it->second.erase({move.id.lamport, move.id.peer});
  if (move.id.counter >= 1) {
    current_vv_.insert(move.id.peer, move.id.counter);
  } else {
    current_vv_.remove(move.id.peer);
  }
  return std::monostate{};
}

}  // namespace sevo

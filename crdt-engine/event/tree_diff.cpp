#include "sevo/event/tree_diff.h"

#include "support/fatal.h"

namespace sevo {

TreeParentId tree_parent_from_op(const std::optional<TreeID>& parent) {
  if (!parent) return TreeParentId::root();
  if (*parent == kDeletedTreeRoot) return TreeParentId::deleted();
  return TreeParentId::node(*parent);
}

std::optional<TreeID> tree_parent_tree_id(const TreeParentId& parent) {
  switch (parent.kind()) {
    case TreeParentId::Kind::kNode: return parent.id();
    case TreeParentId::Kind::kRoot: return std::nullopt;
    case TreeParentId::Kind::kDeleted: return kDeletedTreeRoot;
    case TreeParentId::Kind::kUnexist: break;
  }
  support::fatal("internal error: entered unreachable code: the parent of a node that does not exist");
}

std::ostream& operator<<(std::ostream& os, const TreeParentId& p) { return os << p.debug(); }

TreeEventAction TreeEventAction::create(TreeParentId parent, size_t index, FractionalIndex position) {
  TreeEventAction a;
  a.kind = Kind::Create;
  a.parent = parent;
  a.index = index;
  a.position = std::move(position);
  return a;
}

TreeEventAction TreeEventAction::move(TreeParentId parent, size_t index, FractionalIndex position,
                                      TreeParentId old_parent, size_t old_index) {
  TreeEventAction a = create(parent, index, std::move(position));
  a.kind = Kind::Move;
  a.old_parent = old_parent;
  a.old_index = old_index;
  return a;
}

TreeEventAction TreeEventAction::del(TreeParentId old_parent, size_t old_index) {
  TreeEventAction a;
  a.kind = Kind::Delete;
  a.old_parent = old_parent;
  a.old_index = old_index;
  return a;
}

bool operator==(const TreeEventAction& a, const TreeEventAction& b) {
  if (a.kind != b.kind) return false;
  bool placed = a.kind != TreeEventAction::Kind::Delete;
  bool left = a.kind != TreeEventAction::Kind::Create;
  if (placed && !(a.parent == b.parent && a.index == b.index && a.position == b.position)) return false;
  if (left && !(a.old_parent == b.old_parent && a.old_index == b.old_index)) return false;
  return true;
}

std::ostream& operator<<(std::ostream& os, const TreeDiffItem& item) {
  const TreeEventAction& a = item.action;
  os << item.target.to_string() << ": ";
  switch (a.kind) {
    case TreeEventAction::Kind::Create:
      return os << "Create { parent: " << a.parent << ", index: " << a.index
                << ", position: " << a.position.to_string() << " }";
    case TreeEventAction::Kind::Move:
      return os << "Move { parent: " << a.parent << ", index: " << a.index << ", position: " << a.position.to_string()
                << ", old_parent: " << a.old_parent << ", old_index: " << a.old_index << " }";
    case TreeEventAction::Kind::Delete:
      return os << "Delete { old_parent: " << a.old_parent << ", old_index: " << a.old_index << " }";
  }
  return os;
}

}  // namespace sevo

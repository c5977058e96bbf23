#pragma once
// The parent of a tree node and the tree's two diff forms: the internal
// change items that imports and checkouts apply (TreeChangeItem) and the
// event items that subscribers see (TreeDiffItem).
#include <cstdint>
#include <optional>
#include <ostream>
#include <variant>
#include <vector>

#include "sevo/common/fractional_index.h"
#include "sevo/change_store/tree_child_cache.h"
#include "sevo/common/id.h"

namespace sevo {

// The parent of a tree node is the tree cache's TreeParent; the states use
// it under this name.
using TreeParentId = TreeParent;
using TreeParentIdHash = TreeParentHash;

// An op's parent: absent is the root, the deleted-root id is Deleted.
TreeParentId tree_parent_from_op(const std::optional<TreeID>& parent);
// The id standing for a parent: the node's, none for the root, the
// deleted-root id for Deleted. Unexist stops the program.
std::optional<TreeID> tree_parent_tree_id(const TreeParentId& parent);
std::ostream& operator<<(std::ostream& os, const TreeParentId& p);

// ---- internal diff ----

struct TreeChangeAction {
  enum class Kind : uint8_t { Create, UnCreate, Move, Delete, MoveInDelete };
  Kind kind = Kind::Create;
  TreeParentId parent = TreeParentId::root();  // not used by UnCreate
  // Always present for Create and Move; optional for Delete and MoveInDelete.
  std::optional<FractionalIndex> position;
};

struct TreeChangeItem {
  TreeChangeAction action;
  TreeID target;
  IdFull effective_op;  // becomes the node's last move op
};

using TreeDelta = std::vector<TreeChangeItem>;

// ---- event diff ----

struct TreeEventAction {
  enum class Kind : uint8_t { Create, Move, Delete };
  Kind kind = Kind::Create;
  TreeParentId parent = TreeParentId::root();  // Create, Move
  size_t index = 0;                            // Create, Move
  FractionalIndex position;                    // Create, Move
  TreeParentId old_parent = TreeParentId::root();  // Move, Delete
  size_t old_index = 0;                            // Move, Delete

  static TreeEventAction create(TreeParentId parent, size_t index, FractionalIndex position);
  static TreeEventAction move(TreeParentId parent, size_t index, FractionalIndex position,
                              TreeParentId old_parent, size_t old_index);
  static TreeEventAction del(TreeParentId old_parent, size_t old_index);

  friend bool operator==(const TreeEventAction& a, const TreeEventAction& b);
};

struct TreeDiffItem {
  TreeID target;
  TreeEventAction action;
  friend bool operator==(const TreeDiffItem&, const TreeDiffItem&) = default;
  friend std::ostream& operator<<(std::ostream& os, const TreeDiffItem& item);
};

struct TreeDiff {
  std::vector<TreeDiffItem> diff;
  friend bool operator==(const TreeDiff&, const TreeDiff&) = default;
};

}  // namespace sevo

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
#include "sevo/common/id.h"

namespace sevo {

// The parent of a deleted node: peer all ones, counter INT32_MAX. Where a
// parent travels as a plain TreeID this id means "deleted".
inline constexpr TreeID kDeletedTreeRoot{UINT64_MAX, INT32_MAX};

class TreeParentId {
 public:
  enum class Kind : uint8_t { Node, Root, Deleted, Unexist };

  static TreeParentId node(TreeID id) { return TreeParentId(Kind::Node, id); }
  static TreeParentId root() { return TreeParentId(Kind::Root, {}); }
  static TreeParentId deleted() { return TreeParentId(Kind::Deleted, {}); }
  static TreeParentId unexist() { return TreeParentId(Kind::Unexist, {}); }
  // An op's parent: absent is the root, the deleted-root id is Deleted.
  static TreeParentId from_op_parent(const std::optional<TreeID>& parent);

  Kind kind() const { return kind_; }
  bool is_node() const { return kind_ == Kind::Node; }
  // Requires is_node().
  TreeID node_id() const { return id_; }
  // The id standing for this parent: the node's, none for the root, the
  // deleted-root id for Deleted. Unexist stops the program.
  std::optional<TreeID> tree_id() const;

  friend bool operator==(const TreeParentId& a, const TreeParentId& b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Node || a.id_ == b.id_);
  }
  friend std::ostream& operator<<(std::ostream& os, const TreeParentId& p);

 private:
  TreeParentId(Kind kind, TreeID id) : kind_(kind), id_(id) {}
  Kind kind_;
  TreeID id_;
};

struct TreeParentIdHash {
  size_t operator()(const TreeParentId& p) const;
};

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

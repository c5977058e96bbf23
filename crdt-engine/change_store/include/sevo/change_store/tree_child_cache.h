#pragma once
// The tree diff calculation's map from a tree parent to the sorted set of
// its children, with the one mutation it performs when it replays a move.
#include <set>
#include <string>
#include <unordered_map>
#include <variant>

#include "sevo/common/error.h"
#include "sevo/common/id.h"
#include "support/result.h"

namespace sevo {

// The parent of a deleted node: peer all ones, counter INT32_MAX. Where a
// parent travels as a plain TreeID this id means "deleted".
inline constexpr TreeID kDeletedTreeRoot{UINT64_MAX, INT32_MAX};

// Where a tree node hangs: under a node, at the root, among the deleted
// nodes, or nowhere yet.
class TreeParent {
 public:
  enum class Kind : uint8_t { kNode, kRoot, kDeleted, kUnexist };
  static TreeParent node(TreeID id) { return TreeParent(Kind::kNode, id); }
  static TreeParent root() { return TreeParent(Kind::kRoot, {}); }
  static TreeParent deleted() { return TreeParent(Kind::kDeleted, {}); }
  static TreeParent unexist() { return TreeParent(Kind::kUnexist, {}); }

  Kind kind() const { return kind_; }
  TreeID id() const { return id_; }
  // Node(TreeID { peer: 1, counter: 2 }), Root, Deleted or Unexist.
  std::string debug() const;
  friend bool operator==(const TreeParent&, const TreeParent&) = default;

 private:
  TreeParent(Kind k, TreeID id) : kind_(k), id_(id) {}
  Kind kind_;
  TreeID id_;  // only for kNode
};

struct TreeParentHash {
  size_t operator()(const TreeParent& p) const {
    uint64_t h = static_cast<uint64_t>(p.kind()) * 0x9E3779B97F4A7C15ULL;
    h ^= p.id().peer + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h ^= static_cast<uint32_t>(p.id().counter) + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

class TreeParentToChildrenCache {
 public:
  using Children = std::set<TreeID>;

  // Moves `target` from `old_parent` to `new_parent`. When the old parent's
  // set lacks it, the first set that holds it gives it up instead; when none
  // does, the cache is inconsistent and the move fails with an internal error.
  support::Result<void, SevoError> move_child(TreeID target, const TreeParent& old_parent,
                                              const TreeParent& new_parent);

  const Children* children(const TreeParent& parent) const;
  void insert(const TreeParent& parent, TreeID child) { map_[parent].insert(child); }

 private:
  std::unordered_map<TreeParent, Children, TreeParentHash> map_;
};

}  // namespace sevo

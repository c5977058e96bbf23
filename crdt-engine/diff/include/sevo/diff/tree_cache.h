#pragma once
// Every move of every node of one tree, positioned at one version, so that
// a tree diff moves it from version to version by retreating and applying
// single moves instead of replaying the whole history.
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "sevo/changes/change.h"
#include "sevo/common/error.h"
#include "sevo/common/fractional_index.h"
#include "sevo/event/tree_diff.h"
#include "sevo/versions/version_vector.h"
#include "support/result.h"

namespace sevo {

// One move as the cache knows it; `effected` says whether it took effect
// when it was applied (a move under the node's own subtree does not).
struct TreeMove {
  TreeOp op;
  IdFull id;
  bool effected = false;
};

// The parent a tree op gives its target.
TreeParentId tree_op_parent(const TreeOpData& op);
// The position a tree op gives (none for a delete).
std::optional<FractionalIndex> tree_op_position(const TreeOpData& op);

class TreeCacheForDiff {
 public:
  // Moves of one node by (Lamport, peer).
  using Moves = std::map<std::pair<Lamport, PeerID>, TreeMove>;

  struct ParentAt {
    TreeParentId parent = TreeParentId::unexist();
    std::optional<FractionalIndex> position;
    IdFull last_effective_move_op_id{UINT64_MAX, 0, 0};
  };

  const TreeMove* last_effective_move(TreeID node) const;
  ParentAt get_parent(TreeID node) const;
  // Whether the chain of parents from `parent` reaches Deleted. A chain
  // that loops (remote data can make one) is an error.
  support::Result<bool, SevoError> is_parent_deleted(const TreeParentId& parent) const;
  // Whether `parent` is `node` or lies below it.
  support::Result<bool, SevoError> is_ancestor_of(TreeID node, const TreeParentId& parent) const;
  // Inserts the move; answers whether it took effect.
  support::Result<bool, SevoError> apply_op(TreeMove move);
  support::Result<std::monostate, SevoError> retreat_op(const TreeMove& move);

  const std::unordered_map<TreeID, Moves>& tree() const { return tree_; }
  const VersionVector& current_vv() const { return current_vv_; }
  void set_current_vv(VersionVector vv) { current_vv_ = std::move(vv); }

 private:
  std::unordered_map<TreeID, Moves> tree_;
  VersionVector current_vv_;
};

}  // namespace sevo

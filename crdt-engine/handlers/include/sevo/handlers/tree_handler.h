#pragma once
// The handler of a movable tree: nodes with one parent each, ordered among
// their siblings by fractional positions, each with a metadata map.
// Detached trees keep their own small tree (list order, no positions).
#include <deque>
#include <unordered_map>
#include <vector>

#include "sevo/containers/tree_state.h"
#include "sevo/handlers/basic_handler.h"
#include "sevo/handlers/map_handler.h"

namespace sevo {

// Hash of an optional node id (none = the root) for the detached maps.
struct OptionalTreeIdHash {
  size_t operator()(const std::optional<TreeID>& id) const noexcept {
    return id ? std::hash<TreeID>()(*id) : 0x9e3779b97f4a7c15ULL;
  }
};

struct DetachedTree {
  std::unordered_map<TreeID, MapHandler> nodes;
  std::unordered_map<TreeID, std::optional<TreeID>> parent_links;
  std::unordered_map<std::optional<TreeID>, std::vector<TreeID>, OptionalTreeIdHash> children;
  Counter next_counter = 0;
};

// What planning does while positions are turned off.
enum class UnconfiguredPolicy : uint8_t { Generate = 0, Refuse = 1, DefaultPosition = 2 };

// Where a node goes among its siblings: one key, a respacing of the node
// and the siblings that shared the left neighbour's key, or nothing when
// positions are off and the caller needs them.
struct PositionPlan {
  enum class Kind : uint8_t { Position, Respace, NotEnabled };
  Kind kind = Kind::Position;
  FractionalIndex position;
  std::vector<std::pair<TreeID, FractionalIndex>> respace;
};

struct TreeNodeRecord {
  TreeID id;
  TreeParentId parent = TreeParentId::root();
  FractionalIndex position;
  size_t index = 0;
  friend bool operator==(const TreeNodeRecord&, const TreeNodeRecord&) = default;
};

class TreeHandler : public HandlerForm<DetachedTree> {
 public:
  using HandlerForm::HandlerForm;
  static TreeHandler new_detached();

  ContainerID id() const;
  std::string debug() const;

  // ---- reads ----
  std::optional<std::vector<TreeID>> children(const TreeParentId& parent) const;
  std::optional<size_t> children_num(const TreeParentId& parent) const;
  std::optional<TreeID> get_child_at(const TreeParentId& parent, size_t index) const;
  std::vector<TreeID> roots() const;
  std::vector<TreeID> nodes() const;
  bool contains(TreeID id) const;
  bool is_empty() const;
  bool is_parent(TreeID id, const TreeParentId& parent) const;
  std::optional<TreeParentId> get_node_parent(TreeID id) const;
  bool is_node_unexist(TreeID id) const { return !contains(id); }
  // TreeNodeNotExist for a node the tree does not know.
  support::Result<bool, SevoError> is_node_deleted(TreeID id) const;
  std::optional<size_t> get_index_by_tree_id(TreeID id) const;
  std::optional<FractionalIndex> get_position_by_tree_id(TreeID id) const;
  std::optional<ID> get_last_move_id(TreeID id) const;
  std::vector<TreeNodeRecord> get_nodes_under(const TreeParentId& parent) const;
  support::Result<TreeID, SevoError> next_tree_id() const;

  // ---- positions ----
  void enable_fractional_index(uint8_t jitter) const;
  void disable_fractional_index() const;
  bool is_fractional_index_enabled() const;

  // ---- edits ----
  support::Result<TreeID, SevoError> create(const TreeParentId& parent) const;
  support::Result<TreeID, SevoError> create_at(const TreeParentId& parent, size_t index) const;
  support::Result<void, SevoError> mov(TreeID node, const TreeParentId& parent) const;
  support::Result<void, SevoError> move_to(TreeID node, const TreeParentId& parent, size_t index) const;
  support::Result<void, SevoError> mov_before(TreeID node, TreeID sibling) const;
  support::Result<void, SevoError> mov_after(TreeID node, TreeID sibling) const;
  support::Result<void, SevoError> delete_(TreeID node) const;
  support::Result<void, SevoError> clear() const;
  support::Result<MapHandler, SevoError> get_meta(TreeID node) const;

  support::Result<TreeID, SevoError> create_with_txn(Transaction& txn, const TreeParentId& parent, size_t index,
                                                     UnconfiguredPolicy policy) const;
  support::Result<void, SevoError> move_at_with_txn(Transaction& txn, TreeID node, const TreeParentId& parent,
                                                    size_t index, UnconfiguredPolicy policy) const;

  // ---- diff application (undo, revert): the item's own id and position ----
  // Answer whether an op was recorded. A create of a node that still lives
  // elsewhere becomes a move; items under a deleted parent are skipped.
  support::Result<bool, SevoError> create_for_diff(const TreeParentId& parent, const FractionalIndex& position,
                                                   TreeID node) const;
  support::Result<bool, SevoError> move_for_diff(const TreeParentId& parent, const FractionalIndex& position,
                                                 TreeID node) const;
  // How many of the parent's children order before (position, Lamport,
  // peer); none when the parent has no child list.
  std::optional<size_t> index_for_position(const TreeParentId& parent, const FractionalIndex& position,
                                           IdLp idlp) const;
  // The peer and Lamport number of the coming op (opens the transaction).
  support::Result<IdLp, SevoError> next_idlp() const;

  SevoValue get_value() const;
  SevoValue get_deep_value() const;
  support::Result<TreeHandler, SevoError> attach(Transaction& txn, const BasicHandler& parent,
                                                 const ContainerID& new_id) const;
  std::optional<TreeHandler> get_attached() const;

 private:
  PositionPlan plan_position(TreeID node, const TreeParentId& parent, size_t index,
                             UnconfiguredPolicy policy) const;
  support::Result<void, SevoError> apply_create_op(Transaction& txn, TreeID node, const TreeParentId& parent,
                                                   const FractionalIndex& position, size_t index) const;
  support::Result<void, SevoError> apply_move_op(Transaction& txn, TreeID node, const TreeParentId& parent,
                                                 const FractionalIndex& position, size_t index,
                                                 size_t old_index) const;
  support::Result<void, SevoError> delete_with_txn(Transaction& txn, TreeID node) const;
  SevoValue detached_value(bool deep) const;
  template <class F>
  auto with_tree(F&& f) const;
};

}  // namespace sevo

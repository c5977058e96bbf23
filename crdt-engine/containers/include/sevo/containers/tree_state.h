#pragma once
// A movable tree of nodes. Every node has one parent and a place among its
// siblings fixed by a fractional index; deleted nodes stay below the
// deleted root with their subtrees, so a later move can bring them back.
//
// Invariants (kept by mov and the removal of an uncreated node):
//  * every node is listed exactly once, in the sibling list of its stored
//    parent, under the key (position or the default, Lamport and peer of
//    its last move op);
//  * following parents from any node ends at the root or at Deleted; a node
//    is alive when it ends at the root;
//  * no node is its own ancestor.
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/common/fractional_index.h"
#include "sevo/containers/chacha12.h"
#include "sevo/containers/container_state.h"

namespace sevo {

// The key of a child among its siblings: position bytes (a prefix first),
// then the Lamport number, then the peer of the op that placed it.
struct NodePosition {
  FractionalIndex position;
  IdLp idlp;

  friend bool operator==(const NodePosition& a, const NodePosition& b) {
    return a.position == b.position && a.idlp == b.idlp;
  }
  friend std::strong_ordering operator<=>(const NodePosition& a, const NodePosition& b);
};

// The children of one parent in sibling order. Up to 16 children are a
// sorted vector; the 17th converts the list into a B-tree with an id index,
// and it never converts back.
class SiblingList {
 public:
  static constexpr size_t kSmallMax = 16;
  using Entry = std::pair<std::shared_ptr<const NodePosition>, TreeID>;

  // Requires: no entry with an equal key (the program stops otherwise).
  void insert_sibling(NodePosition key, TreeID id);
  // Appends an entry that sorts after every present one; false (and no
  // change) when it does not.
  bool append_sibling(NodePosition key, TreeID id);
  void remove_sibling(TreeID id);
  size_t size() const;
  std::optional<size_t> index_of(TreeID id) const;
  std::optional<Entry> sibling_at(size_t i) const;
  bool is_tree() const { return tree_ != nullptr; }
  // Calls f(const NodePosition&, TreeID) in sibling order.
  template <class F>
  void for_each(F&& f) const {
    if (tree_) {
      for (const Entry& e : tree_->tree) f(*e.first, e.second);
    } else {
      for (const Entry& e : small_) f(*e.first, e.second);
    }
  }
  std::vector<Entry> entries() const;

  SiblingList() = default;
  SiblingList(const SiblingList& other);
  SiblingList& operator=(const SiblingList& other);
  SiblingList(SiblingList&&) noexcept = default;
  SiblingList& operator=(SiblingList&&) noexcept = default;

 private:
  struct Cache {
    std::shared_ptr<const NodePosition> first;
    std::shared_ptr<const NodePosition> last;
    uint64_t count = 0;
    friend bool operator==(const Cache& a, const Cache& b) {
      return a.first == b.first && a.last == b.last && a.count == b.count;
    }
  };
  struct Traits {
    using Elem = Entry;
    using Cache = SiblingList::Cache;
    static Cache leaf_cache(const Elem& e) { return Cache{e.first, e.first, 1}; }
    static Cache combine(std::span<const Cache> children);
  };
  struct Tree {
    btree::BTree<Traits> tree;
    std::unordered_map<TreeID, btree::LeafHandle> leaf_of;
  };
  void convert();
  void tree_insert(Entry e);

  std::vector<Entry> small_;
  std::unique_ptr<Tree> tree_;
};

struct TreeNodeState {
  TreeParentId parent = TreeParentId::root();
  std::optional<FractionalIndex> position;  // as the last placing op gave it
  IdFull last_move_op;
};

// A node as the listings report it.
struct TreeNodeInfo {
  TreeID id;
  TreeParentId parent = TreeParentId::root();
  FractionalIndex position;  // of its sibling entry
  size_t index = 0;          // among its siblings
  IdFull last_move_op;
};

// One node of the tree value: its children nested.
struct TreeNodeValueRecord {
  TreeParentId parent = TreeParentId::root();
  std::vector<TreeNodeValueRecord> children;
  FractionalIndex position;
  TreeID id;
  size_t index = 0;
};

// Whether the handler generates positions with jitter. The state only
// stores it; its generator travels with forks.
struct FractionalIndexConfig {
  struct Enabled {
    uint8_t jitter = 0;
    ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(0);
  };
  std::optional<Enabled> enabled = Enabled{};

  // The key with 0x80 and `jitter` bytes of the generator appended (each the
  // low byte of the next 32-bit word); unchanged when disabled or jitter 0.
  FractionalIndex with_jitter(const FractionalIndex& key);
};

class TreeState final : public ContainerState {
 public:
  TreeState(ContainerIdx idx, PeerID peer) : peer_(peer), idx_(idx) {}

  // ---- queries ----
  std::optional<TreeParentId> parent(TreeID target) const;
  bool is_parent(TreeID target, const TreeParentId& parent) const;
  const SiblingList* get_children(const TreeParentId& parent) const;
  std::optional<size_t> children_num(const TreeParentId& parent) const;
  std::optional<ID> get_last_move_id(TreeID target) const;
  std::vector<TreeID> nodes() const;
  // No alive node (deleted ones do not count).
  bool is_empty() const;
  bool contains(TreeID target) const { return nodes_.count(target) != 0; }
  const TreeNodeState* node_state(TreeID target) const;
  // Place among its siblings; none when unknown or directly below Deleted.
  std::optional<size_t> sibling_index_of(TreeID target) const;
  // Whether placing `candidate` below `parent` would make it its own ancestor.
  bool is_ancestor_of(TreeID candidate, const TreeParentId& parent) const;
  // Descendants of `parent` in breadth-first order.
  std::vector<TreeNodeInfo> nodes_under(const TreeParentId& parent) const;
  // The walk of parents from the node ends at the root.
  bool is_alive(TreeID target) const;
  std::vector<TreeNodeValueRecord> hierarchy_under(const TreeParentId& parent) const;

  // ---- changes ----
  // Places `target` below `parent` (creating, moving or deleting it). With
  // `check`, a missing parent node fails with TreeNodeParentNotFound and a
  // cycle with CyclicMoveError, changing nothing.
  support::Result<void, SevoError> mov(TreeID target, const TreeParentId& parent, IdFull op,
                                       std::optional<FractionalIndex> position, bool check);

  // ---- fractional-index configuration ----
  // Keeps a running generator; starts one seeded from the peer when disabled.
  void enable_fractional_index(uint8_t jitter);
  void disable_fractional_index() { config_.enabled.reset(); }
  bool is_fractional_index_enabled() const { return config_.enabled.has_value(); }
  FractionalIndexConfig& fractional_index_config() { return config_; }

  // ---- container state ----
  ContainerIdx container_idx() const override { return idx_; }
  support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp& raw, const Op& op) override;
  Diff apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) override;
  support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx) override;
  // Checks a remote diff against this state: every parent is a known kind,
  // creates and moves carry a position, and once all items are applied
  // every touched node hangs below an existing parent without a cycle. A
  // failure is an Unknown error.
  support::Result<void, SevoError> validate_diff(const StateDiff& diff) const override;
  Diff to_diff(DocContext& doc) const override;
  SevoValue get_value() const override;
  std::optional<Index> get_child_index(const ContainerID& child) const override;
  std::vector<ContainerID> get_child_containers() const override;
  bool contains_child(const ContainerID& child) const override;
  std::unique_ptr<ContainerState> fork(const Configure& config) const override;
  bool is_state_empty() const override { return nodes_.empty(); }
  void encode_snapshot(support::Bytes& out) const override;

  // The state bytes of a tree (no value part). Every failure is a
  // DecodeError beginning "Decode tree state failed"; rows must list each
  // node once, parents before children and siblings in order.
  static support::Result<TreeState, SevoError> decode_snapshot_fast(ContainerIdx idx, support::ByteView bytes,
                                                                    PeerID peer);
  // Nodes in snapshot order: below the root, then below Deleted; each
  // sibling list whole, then the lists of its members.
  std::vector<TreeNodeInfo> collect_for_snapshot(const TreeParentId& parent) const;

  // Replaces every "meta" of a tree value by the deep value of that map.
  static SevoValue resolve_tree_deep_value(const SevoValue& value, DocContext& doc);

  TreeState(TreeState&&) noexcept = default;
  TreeState& operator=(TreeState&&) noexcept = default;

 private:
  TreeState(const TreeState&) = default;
  // Steps the deleted-below-root walk; requires every node on the way.
  bool walk_reaches_root(const TreeParentId& parent) const;
  void remove_node(TreeID target);
  SiblingList& list_of(const TreeParentId& parent) { return children_[parent]; }

  FractionalIndexConfig config_;
  std::unordered_map<TreeID, TreeNodeState> nodes_;
  std::unordered_map<TreeParentId, SiblingList, TreeParentIdHash> children_;
  PeerID peer_;
  ContainerIdx idx_;
};

// The tree calculator's own recording: in the linear and greater-updates
// modes it keeps the change item of every op fed to it.
class TreeDiffCalculator {
 public:
  enum class Mode : uint8_t { None, Linear, GreaterUpdates };
  void start_tracking(DiffApplyMode mode);
  void apply_change(const RichOp& op);
  void finish_this_round();
  Mode mode() const { return mode_; }
  const TreeDelta& pending() const { return pending_; }
  TreeDelta take_pending() { return std::move(pending_); }

 private:
  Mode mode_ = Mode::None;
  TreeDelta pending_;
};

// The change item a tree op stands for.
TreeChangeItem tree_change_item(const TreeOpData& op, IdFull id);

// Every op of one tree by (Lamport, peer); an equal key replaces.
class TreeOpGroup {
 public:
  struct Entry {
    TreeOp op;
    Counter counter = 0;
  };
  void insert(const RichOp& op);
  const std::map<std::pair<Lamport, PeerID>, Entry>& ops() const { return ops_; }

 private:
  std::map<std::pair<Lamport, PeerID>, Entry> ops_;
};

}  // namespace sevo

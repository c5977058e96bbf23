#pragma once
// The causal graph of one document's history as the op log keeps it.
//
// Nodes are not all held in memory: changes live in blocks of the change
// store, and the nodes of a block are parsed only when an operation first
// needs an op of that block, from the highest unparsed counter of a peer
// downwards. Per peer, the ops in `vv` split into three consecutive ranges:
// trimmed (below shallow_since_vv), stored but unparsed (below unparsed_vv),
// and parsed (nodes in the map, or the open transaction's pending node).
//
// Every dependency id of a parsed node is the last id of the node that holds
// it: a node that holds a dependency point in its middle is split there.
//
// Lookups take the graph by const reference and may parse nodes behind the
// graph's own mutexes, in the order map, unparsed_vv, unhandled_dep_points,
// import_rollback. Changing operations need exclusive access (the op log's
// lock). While an import may still be rolled back, every change to parsed
// nodes and dependency points is journaled so that restore_from_journal can
// put the graph back.
#include <compare>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "sevo/versions/app_dag_node.h"
#include "sevo/changes/change.h"
#include "sevo/versions/dag.h"
#include "sevo/change_store/change_store.h"

namespace sevo {

// "The given Frontiers are not included by the doc"
struct FrontiersNotIncluded {
  std::string message() const { return "The given Frontiers are not included by the doc"; }
};

struct DepPointLogEntry {
  enum class Kind { kInserted, kRemoved };
  Kind kind;
  ID id;
};

// The graph's part of an import journal.
struct AppDagRollback {
  Frontiers frontiers;
  VersionVector vv;
  VersionVector unparsed_vv;
  Frontiers shallow_since_frontiers;
  Frontiers shallow_root_frontiers_deps;
  ImVersionVector shallow_since_vv;
  std::optional<AppDagNode> pending_txn_node;
  // For each map key changed since the journal began, its earlier node
  // (none when the key had no entry). The first recorded value wins.
  std::map<ID, std::optional<AppDagNode>> map_entries_before_mutation;
  std::vector<DepPointLogEntry> unhandled_dep_point_log;
};

class AppDag : public Dag {
 public:
  explicit AppDag(ChangeStore change_store);
  AppDag(const AppDag&) = delete;
  AppDag& operator=(const AppDag&) = delete;

  // ---- Dag ----
  // The node that holds the op, parsing its block first when needed.
  DagNodeRef get(ID id) const override { return get_node(id); }
  // Whether vv includes the id; parses nothing.
  bool contains(ID id) const override { return vv_.includes_id(id); }
  AppDagNode get_node(ID id) const;

  std::optional<Lamport> get_lamport(ID id) const;
  // The Lamport number a change with these dependencies gets; none when a
  // dependency is missing.
  std::optional<Lamport> get_change_lamport_from_deps(const Frontiers& deps) const;
  // The node's version cache, computed first when empty (no recursion).
  ImVersionVector ensure_vv_for(const AppDagNode& node) const;
  size_t total_parsed_dag_node() const;

  // Records a new change (called by the op log for every append). A broken
  // version invariant stops the program.
  void handle_new_change(const Change& change, bool from_txn);

  // ---- versions ----
  std::optional<ImVersionVector> get_vv(ID id) const;
  std::optional<VersionVector> frontiers_to_vv(const Frontiers& f) const;
  // Requires every entry of v within the graph's version (the program stops
  // otherwise); try_vv_to_frontiers checks that first.
  Frontiers vv_to_frontiers(const VersionVector& v) const;
  // FrontiersNotFound naming the first last-op id the graph does not hold.
  support::Result<Frontiers, SevoError> try_vv_to_frontiers(const VersionVector& v) const;
  Frontiers im_vv_to_frontiers(const ImVersionVector& v) const;
  // Requires both ids in the graph when their peers differ.
  std::partial_ordering cmp_version(ID a, ID b) const;
  // The same, with FrontiersNotFound for an id the graph does not hold.
  support::Result<std::partial_ordering, SevoError> try_cmp_version(ID a, ID b) const;
  support::Result<std::partial_ordering, FrontiersNotIncluded> cmp_frontiers(const Frontiers& a,
                                                                            const Frontiers& b) const;
  // Equal, greater or less (concurrent counts as less).
  std::partial_ordering cmp_with_frontiers(const Frontiers& other) const;
  bool frontiers_on_shallow_history(const Frontiers& f) const;
  bool deps_before_shallow_start(const Frontiers& deps) const;
  // Parses everything and stops the program at the first broken invariant.
  void check_dag_correctness() const;

  // ---- fields the op log reads and sets directly ----
  const Frontiers& frontiers() const { return frontiers_; }
  const VersionVector& vv() const { return vv_; }
  const Frontiers& shallow_since_frontiers() const { return shallow_since_frontiers_; }
  const Frontiers& shallow_root_frontiers_deps() const { return shallow_root_frontiers_deps_; }
  const ImVersionVector& shallow_since_vv() const { return shallow_since_vv_; }
  VersionVector unparsed_vv() const;
  // Declares stored history that is not parsed yet (loading stored blocks).
  void set_loaded_version(VersionVector vv, Frontiers frontiers, VersionVector unparsed);
  void set_shallow(Frontiers since, Frontiers root_deps, ImVersionVector since_vv);
  // The open transaction's node; the transaction advances vv and frontiers
  // op by op.
  const std::optional<AppDagNode>& pending_txn_node() const { return pending_txn_node_; }
  void set_pending_txn_node(std::optional<AppDagNode> node) { pending_txn_node_ = std::move(node); }
  void advance_version_for_txn(ID last, const Frontiers& deps);

  // ---- import journal ----
  void begin_journal();
  void commit_journal();
  bool has_journal() const { return import_rollback_has_journal_; }
  // Puts the graph back as it was when the journal began and drops it.
  void restore_from_journal();

  // Whole-graph comparison for tests of rollback: version fields and parsed nodes.
  bool same_state(const AppDag& other) const;

 private:
  void parse_nodes_for_id(ID id) const;
  void insert_parsed_nodes(const std::vector<AppDagNode>& nodes, PeerID peer) const;
  // Requires map_mu_ held.
  void mark_dep_point(ID dep) const;
  void journal_map_entry(ID key, std::optional<AppDagNode> old) const;
  void journal_dep_point(DepPointLogEntry entry) const;
  // The entry at or before id; requires map_mu_ held.
  std::map<ID, AppDagNode>::iterator entry_at_or_before(ID id) const;

  ChangeStore change_store_;
  mutable std::mutex map_mu_;
  mutable std::map<ID, AppDagNode> map_;
  Frontiers frontiers_;
  VersionVector vv_;
  Frontiers shallow_since_frontiers_;
  Frontiers shallow_root_frontiers_deps_;
  ImVersionVector shallow_since_vv_;
  mutable std::mutex unparsed_mu_;
  mutable VersionVector unparsed_vv_;
  mutable std::mutex dep_points_mu_;
  mutable std::set<ID> unhandled_dep_points_;
  std::optional<AppDagNode> pending_txn_node_;
  bool import_rollback_has_journal_ = false;
  mutable std::mutex rollback_mu_;
  mutable std::optional<AppDagRollback> import_rollback_;
};

}  // namespace sevo

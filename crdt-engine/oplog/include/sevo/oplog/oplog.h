#pragma once
// The complete history of one document: every change it created or
// imported, the causal graph over them, the changes that arrived before
// their dependencies, and the per-container history caches. The document
// owns one op log behind its own mutex; every operation here runs under that
// mutex (shared or exclusive as its constness says) and takes none itself.
// The order of the document's locks is written in crdt-engine/LOCK_ORDER.md.
//
// A failed import must leave no trace: begin_import_rollback_with_arena
// starts a journal over the op log's own fields, the causal graph, the
// change store and the arena; rollback_import restores all four from it,
// commit_import_rollback drops it.
#include <atomic>
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "sevo/oplog/app_dag.h"
#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"
#include "sevo/changes/configure.h"
#include "sevo/versions/dag.h"
#include "sevo/change_store/change_store.h"
#include "support/clock.h"

namespace sevo {

// Changes received before all their dependencies, filed per peer under the
// counter of the first id each misses, in arrival order.
using PendingChanges = std::unordered_map<PeerID, std::map<Counter, std::vector<Change>>, PeerHash>;

// The per-container history caches. Building and querying them belongs to
// the diff calculation; the op log records new ops into the parts that exist.
struct HistoryEntry {
  ContainerIdx container;
  PeerID peer = 0;
  Lamport lamport = 0;
  Counter counter = 0;
  int64_t timestamp = 0;
  size_t len = 0;
};
struct ContainerHistoryCache {
  std::optional<std::vector<HistoryEntry>> map_and_movable_list;
  std::optional<std::unordered_map<ContainerIdx, std::vector<HistoryEntry>>> trees;
};

// The op log's part of an import journal.
struct OpLogRollback {
  // Undo log of pending_changes, in the order things happened: a filing
  // remembers how long the list under its key was before, a release keeps a
  // copy of the list it took out. Undone from last to first, so that lists
  // that waited before the import are kept whole.
  struct PendingAdded {
    PeerID peer;
    Counter counter;
    size_t len_before;
  };
  struct PendingTaken {
    PeerID peer;
    Counter counter;
    std::vector<Change> list;
  };
  std::vector<std::variant<PendingAdded, PendingTaken>> pending_log;
  VersionVector vv_at_begin;
  ChangeStoreJournal change_store_journal;
  ArenaCheckpoint arena_checkpoint;
};

struct PreflightResult {
  bool has_applicable = false;
  bool depends_on_trimmed = false;
  bool needs_journal = false;
  friend bool operator==(const PreflightResult&, const PreflightResult&) = default;
};

// One step of the causal walk: a stored change, the counters of it to apply,
// and the version just before the change.
struct CausalItem {
  BlockChangeRef change;
  CounterSpan range;
  const VersionVector* vv;  // valid until the next call of next()
};

class OpLog;

// Changes from a common ancestor towards a target, each after the changes
// it depends on. Borrows the op log for its whole life.
class CausalIter {
 public:
  std::optional<CausalItem> next();

 private:
  friend class OpLog;
  struct Walk;
  CausalIter(const OpLog& oplog, std::shared_ptr<Walk> walk, VersionVector lca, VersionVector merged);
  const OpLog* oplog_;
  std::shared_ptr<Walk> walk_;
  AppDagNode current_;
  Counter current_counter_ = 0;
  VersionVector lca_;
  VersionVector merged_;
  VersionVector vv_;
};

struct CausalFromLca {
  VersionVector lca_vv;
  DiffStrategy strategy;
  CausalIter iter;
};

class OpLog {
 public:
  // An empty op log over the document's arena and configuration.
  OpLog(SharedArena arena, Configure configure, std::shared_ptr<const support::Clock> clock = nullptr);
  OpLog(const OpLog&) = delete;
  OpLog& operator=(const OpLog&) = delete;

  AppDag& dag() { return *dag_; }
  const AppDag& dag() const { return *dag_; }
  PendingChanges& pending_changes() { return pending_changes_; }
  const PendingChanges& pending_changes() const { return pending_changes_; }
  const SharedArena& arena() const { return arena_; }
  const ChangeStore& change_store() const { return change_store_; }
  const Configure& configure() const { return configure_; }
  std::shared_ptr<std::atomic<uint64_t>> shared_op_count() const { return shared_op_count_; }
  std::optional<Change>& uncommitted_change() { return uncommitted_change_; }
  OpLogRollback* import_journal() { return import_journal_ ? &*import_journal_ : nullptr; }

  // Appends a change whose dependencies are all present. An imported change
  // (from_txn false) starts exactly at the peer's entry in the version; a
  // transaction's change ends there (the transaction advanced it).
  void insert_new_change(Change change, bool from_txn);
  // Checks an imported change before it is appended: its ops follow each
  // other from its first counter, its counters and Lamport numbers stay in
  // range, it builds on its own peer's earlier ops, and its Lamport number is
  // the one its dependencies give. Requires its dependencies to be present.
  support::Result<void, SevoError> check_remote_change(const Change& change) const;

  ID next_id(PeerID peer) const;
  std::optional<BlockChangeRef> get_change_at(ID id) const;
  // The stored change that holds the id and the index of its op holding it.
  std::optional<std::pair<BlockChangeRef, size_t>> get_op_containing(ID id) const;
  std::optional<RemoteChange> get_remote_change_at(ID id) const;
  std::optional<BlockChangeRef> get_change_with_lamport_lte(PeerID peer, Lamport lamport) const;
  // The part of the change the op log does not hold yet; none when it holds it all.
  std::optional<Change> strip_known_prefix(const Change& change) const;
  uint64_t count_ops() const;
  std::partial_ordering cmp_with_frontiers(const Frontiers& f) const { return dag_->cmp_with_frontiers(f); }
  void check_dag_correctness() const { dag_->check_dag_correctness(); }

  // Whole seconds for a new local change, 0 when recording is off.
  int64_t get_timestamp_for_next_txn() const;
  // Requires every id's change to be stored.
  int64_t get_greatest_timestamp(const Frontiers& f) const;
  int64_t get_timestamp_of_version(const Frontiers& f) const;

  // Requires every id of both frontiers in the graph; see
  // frontiers_in_graph for checking input from outside first.
  CausalFromLca iter_causally_from_lca(const VersionVector& from_vv, const Frontiers& from_f,
                                       const VersionVector& to_vv, const Frontiers& to_f) const;
  // FrontiersNotFound naming the first id the graph does not hold.
  support::Result<void, SevoError> frontiers_in_graph(const Frontiers& f) const;

  support::Bytes encode_change_store() const;

  bool has_history_cache() const { return history_cache_.map_and_movable_list.has_value(); }
  void free_history_cache() { history_cache_.map_and_movable_list.reset(); }
  // Builds the empty map and movable-list part (the diff calculation fills
  // it on first need) and, when asked, the tree caches.
  void ensure_history_cache(bool with_trees);
  const ContainerHistoryCache& history_cache() const { return history_cache_; }

  // Empties the op log as a new document has it and rolls the arena back.
  void reset_with_arena_rollback(const ArenaCheckpoint& checkpoint);

  // ---- import preflight and rollback ----
  PreflightResult preflight_import_changes(const std::vector<Change>& changes) const;
  void begin_import_rollback_with_arena(ArenaCheckpoint checkpoint);
  void commit_import_rollback();
  // Restores the op log, the graph, the change store, the pending changes
  // and the arena as they were when the journal began, and drops it.
  void rollback_import();

 private:
  friend class CausalIter;
  void record_history(const Change& change);

  SharedArena arena_;
  Configure configure_;
  std::shared_ptr<const support::Clock> clock_;
  ChangeStore change_store_;
  std::unique_ptr<AppDag> dag_;
  PendingChanges pending_changes_;
  std::shared_ptr<std::atomic<uint64_t>> shared_op_count_ = std::make_shared<std::atomic<uint64_t>>(0);
  ContainerHistoryCache history_cache_;
  std::optional<Change> uncommitted_change_;
  std::optional<OpLogRollback> import_journal_;
};

// What happened to a batch of decoded changes appended to the op log.
struct ImportStatus {
  VersionRange success;                  // what was appended
  std::vector<IdSpan> pending;           // what of this batch waits for missing dependencies
  bool depends_on_trimmed = false;       // a change was set aside: it depends on trimmed history
};

// Appends a batch of decoded changes: known prefixes are cut off, changes
// whose dependencies are present are checked and appended (also when a
// dependency comes later in the same batch), the rest wait in
// pending_changes and are released when their dependency arrives. A change
// that fails its check ends the batch with DecodeDataCorruptionError and
// leaves the op log, graph, store, pending changes and arena as before.
support::Result<ImportStatus, SevoError> apply_decoded_changes_to_oplog(OpLog& oplog, std::vector<Change> changes);

}  // namespace sevo

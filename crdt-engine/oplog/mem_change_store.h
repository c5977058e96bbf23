#pragma once
// TEMPORARY in-memory change store with the interface the op log and the
// causal graph use, so that they can be built and tested before the real
// column-encoded store lands. It keeps decoded changes in blocks of up to
// kBlockChanges consecutive changes per peer and answers the same queries.
// Delete this file when the real change store arrives.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "oplog/app_dag_node.h"
#include "oplog/arena.h"
#include "oplog/change.h"
#include "support/bytes.h"

namespace sevo {

// A stored change (shared, read-only).
using BlockChangeRef = std::shared_ptr<const Change>;

// The change store's part of an import journal: the earlier value of every
// block that existed when the journal began and was changed since.
struct ChangeStoreJournal {
  VersionVector vv;
  std::map<ID, std::optional<std::vector<BlockChangeRef>>> entries_before_mutation;
};

class ChangeStore {
 public:
  static constexpr size_t kBlockChanges = 16;

  static ChangeStore new_mem(SharedArena arena, std::shared_ptr<std::atomic<int64_t>> merge_interval);

  std::optional<BlockChangeRef> get_change(ID id) const;
  std::optional<BlockChangeRef> get_change_by_lamport_lte(PeerID peer, Lamport lamport) const;
  // Stores a change that continues the peer's stored changes.
  void insert_change(Change change, bool split, bool from_txn, ChangeStoreJournal* journal);
  // The causal-graph nodes of the block that holds the id, in counter order.
  std::optional<std::vector<AppDagNode>> get_dag_nodes_that_contains(ID id) const;
  std::optional<std::vector<AppDagNode>> get_last_dag_nodes_for_peer(PeerID peer) const;
  support::Bytes encode_all(const VersionVector& vv, const Frontiers& frontiers) const;
  // Puts back every block the journal recorded and drops blocks added since.
  void rollback(const ChangeStoreJournal& journal);

  // Test support: the number of blocks, and a deep comparison of contents.
  size_t block_count() const;
  bool same_contents(const ChangeStore& other) const;
  bool same_store(const ChangeStore& other) const { return inner_ == other.inner_; }

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

}  // namespace sevo

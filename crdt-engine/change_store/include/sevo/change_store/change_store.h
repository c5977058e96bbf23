#pragma once
// The history of one document: every change of every peer, grouped per peer
// into blocks over runs of consecutive counters. Blocks live in memory (the
// working set, keyed by their first op id) and, once flushed, as encoded
// bytes in a key-value store under the same key. Stored blocks are loaded
// with their header only and decoded when a change is asked for.
//
// A ChangeStore is a handle: share() gives another handle on the same
// history, fork() an independent copy; plain copies are not allowed, so
// sharing is always visible at the call. The op log
// runs one operation at a time; locks are taken in the order inner,
// external kv, external vv; the record of root names is locked before any of them.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "sevo/change_store/changes_block.h"
#include "sevo/kv_store/kv_store.h"
#include "sevo/versions/app_dag_node.h"
#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"
#include "sevo/versions/frontiers.h"
#include "sevo/versions/version_vector.h"

namespace sevo {

using SharedBlock = std::shared_ptr<const ChangesBlock>;

// One change of a parsed block; it keeps the block alive and reads it as it
// was when handed out, even after the store extends the block.
class StoredChange {
 public:
  StoredChange(SharedBlock block, size_t index) : block_(std::move(block)), index_(index) {}
  const Change& operator*() const { return (*block_->changes())[index_]; }
  const Change* operator->() const { return &**this; }
  const SharedBlock& block() const { return block_; }
  size_t index() const { return index_; }

 private:
  SharedBlock block_;
  size_t index_;
};
using BlockChangeRef = StoredChange;

// The change store's part of an import journal: the blocks as they were
// before the import first changed them.
struct ChangeStoreJournal {
  VersionVector vv;                                          // taken when the import started
  std::map<ID, std::optional<SharedBlock>> entries_before_mutation;
};

// What decode_all read from a stored history.
struct DecodedStoreVersion {
  VersionVector vv;
  Frontiers frontiers;
  std::optional<std::pair<VersionVector, Frontiers>> shallow_start;
};

// Cuts `change` so it starts at `counter`: false when nothing of it is left.
bool trim_change_to_counter(Change& change, Counter counter);
// Appends to `out` the part of `change` that `vv` does not cover, if any.
void append_change_beyond(const Change& change, const VersionVector& vv, std::vector<Change>& out);

class ChangeStore {
 public:
  static ChangeStore new_mem(SharedArena arena, std::shared_ptr<std::atomic<int64_t>> merge_interval);
  ChangeStore(const ChangeStore&) = delete;
  ChangeStore& operator=(const ChangeStore&) = delete;
  ChangeStore(ChangeStore&&) noexcept = default;
  ChangeStore& operator=(ChangeStore&&) noexcept = default;
  // Another handle on the same history.
  ChangeStore share() const { return ChangeStore(inner_); }

  // ---- lookups ----
  // The change holding the op; none when no block holds it or its block does not decode.
  std::optional<StoredChange> get_change(ID id) const;
  // The change of `peer` with the greatest Lamport number not above `lamport`.
  std::optional<StoredChange> get_change_by_lamport_lte(PeerID peer, Lamport lamport) const;
  // Brings the stored block at or before (peer, counter) into memory, unparsed,
  // unless a block with its key is already there.
  void load_block_at_or_before(PeerID peer, Counter counter) const;
  // Brings into memory, unparsed, every stored block whose key lies between
  // the bounds, and the stored block that holds the start. Blocks already in
  // memory are kept as they are.
  enum class BoundKind { kIncluded, kExcluded, kUnbounded };
  void load_blocks_in_range(BoundKind start_kind, ID start, BoundKind end_kind, ID end) const;

  // ---- insertion ----
  // Stores a change that continues its peer's history (the peer's last block
  // must be in memory: see get_last_dag_nodes_for_peer). Local changes merge
  // into the previous change within the merge interval; a change estimated
  // above the block size is cut into pieces when `split` is set. Blocks the
  // journal's version covers are saved into it before they first change.
  void insert_change(Change change, bool split, bool is_local, ChangeStoreJournal* journal);
  // Puts back every block the journal saved and drops blocks added since.
  void rollback(const ChangeStoreJournal& journal);

  // ---- queries over many blocks ----
  // The number of changes; stored blocks are counted from their headers.
  size_t change_num() const;
  // The changes of one peer that overlap [start, end) of `span`, whole, in
  // counter order. Blocks that do not decode are skipped.
  std::vector<StoredChange> iter_changes(IdSpan span) const;
  // Calls `visit` with every change, peer by peer in counter order, while the
  // store is locked: the visitor must not call back into the store.
  void visit_all_changes(const std::function<void(const Change&)>& visit) const;
  // Whether any of the root container names may occur in the history. The
  // first query collects the names once; a history whose names cannot all
  // be read, or are too many, answers true for every name.
  bool root_history_contains_any(const std::unordered_set<InternalString>& names) const;
  // Total bytes of keys and values written to the key-value store.
  size_t kv_size() const;

  // ---- copies ----
  // Flushes, then returns a store that starts from a copy of the stored
  // blocks and shares nothing mutable with this one.
  ChangeStore fork(SharedArena arena, std::shared_ptr<std::atomic<int64_t>> merge_interval,
                   const VersionVector& latest_vv, const Frontiers& latest_frontiers) const;
  // A stored history (as encode_all writes it) holding only the changes
  // between the start and the latest version, cut exactly at the start.
  support::Bytes export_from(const VersionVector& start_vv, const Frontiers& start_frontiers,
                             const VersionVector& latest_vv, const Frontiers& latest_frontiers) const;

  // ---- causal-graph queries ----
  std::optional<std::vector<AppDagNode>> get_dag_nodes_that_contains(ID id) const;
  // Loads the peer's last stored block when needed.
  std::optional<std::vector<AppDagNode>> get_last_dag_nodes_for_peer(PeerID peer) const;

  // ---- flush, export, load ----
  // Writes every block changed since its last write, then "vv" and "fr".
  void flush_and_compact(const VersionVector& vv, const Frontiers& frontiers) const;
  // Copies into `target` every change of `peer` overlapping [start, end),
  // each cut to that range; changes that do not decode are skipped.
  void copy_range_into(ChangeStore& target, PeerID peer, Counter start, Counter end) const;
  // Appends one entry per in-memory block, in key order: the block's encoded
  // length in LEB128, then its bytes (the body of an update blob).
  void export_blocks(support::Bytes& out) const;
  // Flushes, then exports the key-value store as one sorted-table file.
  support::Bytes encode_all(const VersionVector& vv, const Frontiers& frontiers) const;
  // Fills an empty store from such a file. Blocks stay encoded until needed.
  Result<DecodedStoreVersion, SevoError> decode_all(ByteView bytes);

  // ---- test support ----
  size_t block_count() const;
  // The number of blocks written to the key-value store so far.
  size_t blocks_written() const;
  // Whether both stores hold the same changes in the same blocks (parses every block).
  bool same_contents(const ChangeStore& other) const;
  bool same_store(const ChangeStore& other) const { return inner_ == other.inner_; }

 private:
  struct Inner;
  struct Shared;
  explicit ChangeStore(std::shared_ptr<Shared> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Shared> inner_;
};

}  // namespace sevo

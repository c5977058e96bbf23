#pragma once
// DocState: the current value of every container of one document, the
// version those values show, and the two roads that change them: local ops
// of the open transaction, one at a time, and batches of container diffs
// computed by an import or a checkout.
//
// Not internally synchronised: the document keeps it behind its state lock
// (crdt-engine/LOCK_ORDER.md) and every call runs under that lock. The
// arena, configuration and peer cell are shared with the rest of the
// document and guard themselves.
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "sevo/event/container_diff.h"
#include "sevo/oplog/oplog.h"
#include "sevo/state/container_store.h"

namespace sevo {

// A batch of container diffs for the state: an import's or a checkout's
// (entries as the diff calculation reports them), or, once applied while
// events are recorded, the event form of what changed.
struct StateDiffBatch {
  InternalString origin;
  EventTriggerKind by = EventTriggerKind::kImport;
  Frontiers new_frontiers;
  std::vector<CalcContainerDiff> diffs;
};

// The parent a container's stored header names: not available (no stored
// header), none, or an id.
struct EncodedParent {
  bool available = false;
  std::optional<ContainerID> id;
};

using ContainerSet = std::unordered_set<ContainerIdx>;

class DocState {
 public:
  DocState(const SharedArena& arena, const Configure& config, SharedPeer peer, std::weak_ptr<DocContext> doc);
  DocState(const DocState&) = delete;
  DocState& operator=(const DocState&) = delete;

  // The document the states hand to child handlers and events; a document
  // that builds its state before it is shared sets it afterwards.
  void set_doc(std::weak_ptr<DocContext> doc) { doc_ = std::move(doc); }

  PeerID peer_id() const { return peer_->load(); }
  // 64 fresh random bits from the operating system.
  void refresh_peer_id();
  const Frontiers& frontiers() const { return frontiers_; }
  bool is_in_txn() const { return in_txn_; }
  void set_in_txn(bool on) { in_txn_ = on; }
  const ContainerSet& changed_in_txn() const { return changed_in_txn_; }
  ContainerStore& store() { return store_; }
  const SharedArena& arena() const { return arena_; }
  State create_state(ContainerIdx idx) const { return store_.create_state(idx); }

  // Applies one op of the open transaction: registers the containers it
  // creates (with the op's container as parent), makes sure they have
  // states, and applies the op to its container's state.
  support::Result<void, SevoError> apply_local_op(const RawOp& raw, const Op& op);
  // Applies an import's or a checkout's batch, parents before children.
  // Every diff is checked against its container before anything changes,
  // so a batch that fails leaves every state and the frontiers as they
  // were. Refused inside a transaction. `mode` is the diff calculation's
  // mode for the whole batch; a checkout may bring deleted containers back.
  // While events are recorded, every entry is turned into its event form
  // (containers a parent brings back reported whole, children after
  // parents) and the batch is recorded.
  support::Result<void, SevoError> apply_diff(StateDiffBatch batch, DiffApplyMode mode);

  // ---- event recording ----
  // Switches recording on for good; the first event batch starts at the
  // current version. A second call changes nothing.
  void start_recording();
  bool is_recording() const { return recording_; }
  // Called before a batch with this origin and trigger is applied or a
  // local transaction opens: a run of another origin or trigger is turned
  // into its event batch first, so that runs never mix.
  void pre_txn(InternalString origin, EventTriggerKind by);
  // Keeps an applied batch whose entries carry their event form. Empty
  // batches and batches while not recording are dropped. A trigger other
  // than the gathered run's without pre_txn in between is the caller's
  // fault: an internal error, and nothing is recorded.
  support::Result<void, SevoError> record_diff(StateDiffBatch batch);
  // The event batches of everything recorded so far, oldest first; empty
  // when not recording. Recording stays on.
  std::vector<DocDiff> take_events();
  // Turns the gathered run into one event batch: one composed diff per
  // container that still has a path, parents first, from the version the
  // run started at to the one it reached.
  void convert_recorded_batches();

  // ---- cursors ----
  // The current index of a position anchored at the element the op `id`
  // made in a list, movable list or text (event units for text when
  // `use_event_index`, else Unicode units); without an id, 0 for a position
  // on the left side and the length otherwise. None when the container has
  // no state, the id is not found or the container is of another kind. The
  // container is registered in the arena when new.
  std::optional<size_t> get_relative_position(const ContainerID& container, std::optional<ID> id, bool left_side,
                                              bool use_event_index);

  // ---- values ----
  // Root name -> root container id, one root per name (non-empty preferred).
  SevoValue get_value();
  // The container's value with every child container replaced by its own
  // deep value. Nesting is followed at most kMaxValueDepth levels and never
  // through a container already being expanded; beyond that a child stays
  // its id.
  SevoValue get_container_deep_value(ContainerIdx idx);
  // The same with identities: every container that has a value becomes
  // {"cid": "idx:<27-bit index>, id:<container id text>", "value": <its
  // value, children expanded the same way>}; a container without a value is
  // its type's default, unwrapped. `id` is looked up when not given.
  SevoValue get_container_deep_value_with_id(ContainerIdx idx, std::optional<ContainerID> id = std::nullopt);
  // Root name -> the root's deep value with identities.
  SevoValue get_deep_value_with_id();
  // Root name -> deep value, leaving out empty roots the configuration hides
  // and deleted roots that are empty.
  SevoValue get_deep_value();
  // Container id text -> shallow value, for every stored container.
  SevoValue get_all_container_value_flat();
  std::vector<ContainerIdx> value_root_containers();
  bool is_container_value_empty(ContainerIdx idx);
  // (key, child id) of the map entries that mark mergeable children.
  static std::vector<std::pair<InternalString, ContainerID>> mergeable_children(const ContainerID& map,
                                                                                 const SevoValue& value);

  // The path from the root down to the container: each container with its
  // place in its parent, the root first with its name. None when the
  // container is not reachable from a root.
  std::optional<std::vector<std::pair<ContainerID, Index>>> container_path(ContainerIdx idx);
  // The value reached by following the path from a root: a root name first,
  // then keys, positions and tree nodes. Child containers are given as ids.
  std::optional<SevoValue> get_value_by_path(const std::vector<Index>& path);

  // ---- hierarchy ----
  std::vector<ContainerIdx> existing_root_containers();
  support::Result<void, SevoError> check_container_parent(ContainerIdx child, std::optional<ContainerIdx> expected,
                                                           const EncodedParent& encoded);
  support::Result<ContainerSet, SevoError> collect_reachable_containers(const std::vector<ContainerIdx>& roots);
  // The containers reachable from the roots, every parent checked; cached
  // while the version and the roots stay the same.
  support::Result<std::shared_ptr<const ContainerSet>, SevoError> alive_containers();
  // Empties the state (store, frontiers, caches); recording stays as it was.
  void reset_to_empty();

  // ---- existence ----
  bool does_container_exist(const ContainerID& id);
  bool is_container_alive(const ContainerID& id);
  bool is_container_deleted(ContainerIdx idx);
  std::optional<Index> child_index_in_parent(ContainerIdx parent, const ContainerID& child);
  // Whether the parent holds the child now (a place exists).
  bool is_child_of(ContainerIdx parent, const ContainerID& child) {
    return child_index_in_parent(parent, child).has_value();
  }
  // Reads that use the encoded value part when the state is not decoded.
  std::vector<SevoValue> get_list_values(ContainerIdx idx);
  std::vector<std::pair<InternalString, SevoValue>> get_map_entries(ContainerIdx idx);
  size_t container_list_len(ContainerIdx idx);
  std::optional<SevoValue> container_list_get(ContainerIdx idx, size_t pos);
  size_t container_text_unicode_len(ContainerIdx idx);
  // Text length in a unit: 0 UTF-8 bytes, 2 UTF-16 code units, 4 event
  // units (decodes the state), any other code Unicode scalars.
  size_t container_text_len(ContainerIdx idx, uint8_t unit);

  // Loads every stored container, then calls f(idx, Result<State*>) slot by
  // slot with each container's decoded state (or the decode error of bytes
  // that do not decode). Decoding clears each container's flushed mark.
  template <class F>
  void iter_and_decode_all(F&& f) {
    store_.inner().load_all();
    store_.inner().for_each_wrapper(
        [&](ContainerIdx idx, ContainerWrapper& w) { f(idx, w.get_state_mut(store_.context(idx))); });
  }

  // ---- snapshots ----
  bool can_import_snapshot();
  // The state section: every changed container flushed, the store exported.
  SharedBytes export_state();
  // Loads a state section into this empty state. The version it claims
  // must be one the history holds; the state then shows the history's
  // latest version. On failure the state is left empty, as it was.
  // While recording, the loaded containers' whole states are recorded as
  // one import batch with `origin`.
  support::Result<void, SevoError> import_state(SharedBytes bytes, const OpLog& history,
                                                InternalString origin = InternalString());
  // Loads the state of a history that starts at a shallow start version:
  // the state at that start (which carries its version under "fr") and,
  // when the snapshot has one, the current state over it. The start's bytes
  // are kept, with the history's start version written in when they name
  // another. Without a current state the state shows the start version and
  // the document checks out the latest one itself. Both versions must be in
  // the history. On failure the state is left empty, as it was.
  support::Result<void, SevoError> import_shallow_state(SharedBytes shallow_root, std::optional<SharedBytes> state,
                                                        const OpLog& history, InternalString origin = InternalString());
  // ---- the state side of shallow exports ----
  // The stored keys (ContainerID::to_bytes) of the given containers.
  std::set<SharedBytes> alive_container_keys(const ContainerSet& alive) const;
  // Whether a container of a kind this build does not know is among them.
  static bool contains_unknown_kind(const ContainerSet& containers);
  // A deep copy of the flushed state store: the layer a shallow start's
  // state is cut from.
  KvWrapper flushed_store_copy();
  // What the current state adds over a shallow start's layer `root`: the
  // entries that differ from it, limited to `keys` plus every container
  // loaded now except those the start version's own ops created.
  SharedBytes export_state_over(const KvWrapper& root, std::set<SharedBytes> keys, const Frontiers& start);
  // The shallow start's section: `root` limited to `keys`, with the start
  // version stored under "fr".
  static SharedBytes export_shallow_root(const KvWrapper& root, const std::set<SharedBytes>& keys,
                                         const Frontiers& start);
  // A copy for another document, with a fresh random peer id; states are
  // copied through their bytes and decode on first use there.
  std::unique_ptr<DocState> fork_with_new_peer_id(std::weak_ptr<DocContext> doc, const SharedArena& arena,
                                                   const Configure& config);

 private:
  class DeepValueDoc;
  // The deep value; `with_id` wraps every container that has a value as
  // {"cid": "idx:<index>, id:<id>", "value": ...} (tree node metadata stays
  // plain). `id` is the container's id when the caller knows it.
  SevoValue deep_value(ContainerIdx idx, size_t depth, std::vector<ContainerIdx>& path, bool with_id,
                       std::optional<ContainerID> id = std::nullopt);
  // The parent the arena knows or can resolve; none when it can do neither.
  std::optional<std::optional<ContainerIdx>> known_parent(ContainerIdx idx);
  std::optional<ContainerWrapper*> wrapper_for_read(ContainerIdx idx, std::optional<ContainerWrapper>& temp);
  template <class F>
  auto read_without_decoding(ContainerIdx idx, F&& read) -> decltype(read(std::declval<ContainerWrapper&>()));
  support::Result<void, SevoError> check_raw_diff(const CalcContainerDiff& entry);
  void ensure_raw_children(const StateDiff& diff);
  // The child containers an event diff brings in: list items and map
  // values that are handlers, the metadata maps of created tree nodes.
  void add_event_children(const Diff& diff, ContainerSet& into);
  // Records the loaded containers' whole states as one import batch.
  void record_loaded_state(InternalString origin, const Frontiers& target);
  // The checks before a snapshot's state is loaded: no transaction, an
  // empty state and empty frontiers.
  support::Result<void, SevoError> check_can_load_snapshot();

  Frontiers frontiers_;
  ContainerStore store_;
  SharedPeer peer_;
  SharedArena arena_;
  Configure config_;
  std::weak_ptr<DocContext> doc_;
  ContainerSet changed_in_txn_;
  ContainerSet dead_containers_cache_;
  // Plain roots seen by is_container_deleted: they can never be deleted,
  // so every local edit on them answers without walking the arena.
  ContainerSet plain_roots_;
  bool in_txn_ = false;
  struct AliveCache {
    Frontiers frontiers;
    std::vector<ContainerIdx> roots;
    std::shared_ptr<const ContainerSet> set;
  };
  std::optional<AliveCache> alive_cache_;
  bool recording_ = false;
  std::optional<Frontiers> recording_start_;
  std::vector<StateDiffBatch> recorded_batches_;  // one trigger kind, oldest first
  std::vector<DocDiff> events_;
};

// The value a consistency check compares for one container: none for an
// empty state; a text as its runs with their styles. A container of an
// unknown kind has no comparable value (an error).
support::Result<std::optional<std::pair<ContainerID, SevoValue>>, SevoError> container_compare_value(
    State& state, const SharedArena& arena);

// Checks that two document states hold the same non-empty containers with
// equal values; every stored container of both is loaded for it. The first
// difference is answered as an error naming the container, its path and
// the values: a self-check of the engine, never a reason to stop.
support::Result<void, SevoError> check_state_equal(DocState& a, DocState& b);

}  // namespace sevo

#pragma once
// The history of map keys, indexed so that the latest write of every key
// that a version contains is found by walking backwards once per key.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "sevo/changes/change.h"
#include "sevo/common/error.h"
#include "sevo/containers/map_state.h"
#include "sevo/containers/movable_list_state.h"
#include "sevo/containers/tree_state.h"
#include "sevo/diff/tree_cache.h"
#include "sevo/event/map_delta.h"
#include "sevo/oplog/oplog.h"
#include "sevo/versions/version_vector.h"
#include "support/result.h"

namespace sevo {

class MapHistoryCache {
 public:
  // Records one op of a map container; any other content is refused.
  support::Result<std::monostate, SevoError> insert(const RichOp& op);
  // Every map op of the op log's stored changes.
  support::Result<std::monostate, SevoError> build_from(const OpLog& oplog);
  // Seeds a key's register from a state the history starts at; such an
  // entry counts as part of every version.
  void insert_stored(ContainerIdx container, const InternalString& key, MapValue value, Counter counter);

  // Key -> latest register among the container's ops that `vv` contains.
  // Keys without such an op are absent; a deletion gives an absent value.
  support::Result<std::unordered_map<InternalString, MapValue>, SevoError> latest_at_vv(ContainerIdx container,
                                                                                      const VersionVector& vv,
                                                                                      const OpLog& oplog) const;

  size_t len() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t container = 0;
    uint32_t key = 0;
    Lamport lamport = 0;
    PeerID peer = 0;
    Counter counter = 0;
    std::shared_ptr<const std::optional<SevoValue>> stored;
    auto order() const { return std::tuple(container, key, lamport, peer); }
    friend bool operator<(const Entry& a, const Entry& b) { return a.order() < b.order(); }
  };
  uint32_t key_position(const InternalString& key);

  std::vector<InternalString> keys_;
  std::unordered_map<InternalString, uint32_t> key_index_;
  std::set<Entry> entries_;
};

// The changes of the op log that hold the ops of `span`, each whole. A part
// of the span that no stored change answers for (a block that no longer
// parses) is an error: a diff worked out without it would be wrong.
support::Result<std::vector<StoredChange>, SevoError> changes_in_span(const ChangeStore& store, IdSpan span);
inline support::Result<std::vector<StoredChange>, SevoError> changes_in_span(const OpLog& oplog, IdSpan span) {
  return changes_in_span(oplog.change_store(), span);
}

// What set an element's value at a version: the value and the set op's
// (or, before any set, the element's insert's) peer and Lamport number.
struct ElementValueAt {
  SevoValue value;
  PeerID peer = 0;
  Lamport lamport = 0;
};

// A movable-list element as the state at a shallow root holds it: its ops
// before the root are not in the op log, so its value is kept here.
struct SeededElement {
  SevoValue value;
  IdLp value_id;  // the op that last set it
  IdFull pos;     // the op that last placed it (its move, else its insert)
};
using SeededElements = std::unordered_map<IdLp, SeededElement>;

// The newest set of `elem` with op Lamport at most `max_lamport` among the
// ops of `vv`; before any, the value a shallow root holds for it (which
// counts in every version), else the inserted value when the insert is in
// `vv`.
support::Result<std::optional<ElementValueAt>, SevoError> movable_list_last_value(
    const MovableListHistoryCache& cache, IdLp elem, const VersionVector& vv, Lamport max_lamport, const OpLog& oplog,
    const SeededElements* seeded = nullptr);
// The op that placed `elem` (its newest move, else its insert) at `vv`;
// none when the element does not exist there. A shallow root's last move is
// checked against `vv` like any other.
support::Result<std::optional<IdFull>, SevoError> movable_list_last_pos(const MovableListHistoryCache& cache,
                                                                         IdLp elem, const VersionVector& vv,
                                                                         Lamport max_lamport, const OpLog& oplog,
                                                                         const SeededElements* seeded = nullptr);

// The state a shallow document's history starts at, as the history caches
// need it: the root's version and a walk over its containers' states.
struct ShallowRoot {
  // Calls `visit` with the index and decoded state of every container of
  // the root state, holding the root state's lock for the whole walk (taken
  // inside the history cache's lock, never the other way round).
  using StateVisitor = std::function<void(ContainerIdx, const ContainerState&)>;
  using Walk = std::function<support::Result<std::monostate, SevoError>(const StateVisitor&)>;

  VersionVector vv;
  Walk walk;
};

// One tree's ops by (Lamport, peer) and its move cache for diffs.
struct TreeHistory {
  TreeOpGroup ops;
  TreeCacheForDiff cache;
};

// The history the diff calculation reads: the checkout index (map keys and
// movable-list elements) and the per-tree move histories. The document owns
// one beside its op log; every use changes it, so it needs a lock of its own
// taken after the op log's (or the op log's lock held exclusively). Each part is
// built from the change store on first use and catches up with the op log
// on every later use, so new changes never have to be fed in.
class DiffHistoryCache {
 public:
  struct ForCheckout {
    MapHistoryCache map;
    MovableListHistoryCache movable_list;
    SeededElements movable_list_seeded;  // from a shallow root
  };

  // Makes the parts start from a shallow root: its map keys, movable-list
  // elements and tree nodes seed them, and only the op log's changes after
  // the root are read. Drops what was built. None: the history starts empty.
  void set_shallow_root(std::optional<ShallowRoot> root);

  support::Result<ForCheckout*, SevoError> checkout_index(const OpLog& oplog);
  // The history of one tree container (empty when it has no op yet).
  support::Result<TreeHistory*, SevoError> tree(const OpLog& oplog, ContainerIdx idx);

  bool has_checkout_index() const { return checkout_.has_value(); }
  // Drops the checkout index; the tree histories stay.
  void free_checkout_index() { checkout_.reset(); }
  // Forgets everything: after the op log lost changes (a rolled-back import).
  void clear();

 private:
  enum class Part : uint8_t { Checkout, Trees };
  // Records the op log's ops that the part lacks.
  support::Result<std::monostate, SevoError> catch_up(const OpLog& oplog, Part part);
  support::Result<std::monostate, SevoError> record(const Change& change, Counter start, Counter end, Part part);

  // Fills a freshly made part from the shallow root and records the root's
  // version as already read.
  support::Result<std::monostate, SevoError> seed(Part part);

  std::optional<ShallowRoot> shallow_root_;
  std::optional<ForCheckout> checkout_;
  VersionVector checkout_recorded_;
  std::optional<std::unordered_map<ContainerIdx, TreeHistory>> trees_;
  VersionVector trees_recorded_;
};

}  // namespace sevo

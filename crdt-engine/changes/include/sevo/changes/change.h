#pragma once
// Changes and ops: the units of a document's history.
//
// A Change is one peer's run of consecutive ops with one Lamport start, a set
// of causal dependencies, a timestamp and an optional commit message; it is
// what peers exchange and what the change store keeps. An Op is one
// run-length element of a change: a run of atoms on one container with one
// kind of content. Every atom has its own id (peer, counter) and Lamport
// number; counters and Lamport numbers of consecutive atoms are consecutive.
//
// Two forms of op content exist:
//  - the arena form (InnerContent), which refers to text and values stored
//    once in the document's SharedArena, used inside the op log and the
//    change store;
//  - the exchange form (RawOpContent with ListSlice), which carries the text
//    and values themselves, used at the public and encoding boundary.
// SharedArena::inner_convert_op turns the second into the first.
//
// Invariant of a Change: its ops follow each other without gaps, the first
// starting at the change's first counter; the Lamport number of an op's first
// atom is change.lamport + op.counter - change.id.counter.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sevo/common/append_only_bytes.h"
#include "sevo/common/container_id.h"
#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "sevo/common/value.h"
#include "sevo/changes/container_idx.h"
#include "sevo/versions/frontiers.h"

namespace sevo {

class SharedArena;

// ---- list-op building blocks ----

// A list deletion: `signed_len` atoms at `pos`; negative = ran backwards
// (positions pos, pos-1, ...).
struct DeleteSpan {
  int64_t pos = 0;
  int64_t signed_len = 0;

  size_t atom_len() const { return static_cast<size_t>(signed_len < 0 ? -signed_len : signed_len); }
  bool is_mergable(const DeleteSpan& next) const;
  // Keeps the left position and combines the lengths. Requires is_mergable.
  void merge(const DeleteSpan& next);
  DeleteSpan slice(size_t from, size_t to) const;
  friend bool operator==(const DeleteSpan&, const DeleteSpan&) = default;
};

struct DeleteSpanWithId {
  IdFull id_start;
  DeleteSpan span;

  size_t atom_len() const { return span.atom_len(); }
  bool is_mergable(const DeleteSpanWithId& next) const;
  void merge(const DeleteSpanWithId& next);
  DeleteSpanWithId slice(size_t from, size_t to) const;
  friend bool operator==(const DeleteSpanWithId&, const DeleteSpanWithId&) = default;
};

// Positions start..end into the arena's value list. A start of
// kPlaceholderStart marks content this replica does not have: only the
// length (end - start) is known.
struct SliceRange {
  static constexpr uint32_t kPlaceholderStart = 0x7FFFFFFF;
  uint32_t start = 0;
  uint32_t end = 0;

  size_t content_len() const { return end > start ? end - start : 0; }
  bool is_placeholder() const { return start == kPlaceholderStart; }
  friend bool operator==(const SliceRange&, const SliceRange&) = default;
};

// How a rich-text style mark expands; kept as its stored bits.
using TextStyleInfoFlag = uint8_t;

// A map op: `value` absent means the key is deleted.
struct MapSet {
  InternalString key;
  std::optional<SevoValue> value;
  friend bool operator==(const MapSet&, const MapSet&) = default;
};

// A movable-tree op. Only what the history needs is modelled here: its
// target node and whether it creates the node; moves and deletes carry
// their parent and position for the tree state.
struct TreeOpData {
  enum class Kind { kCreate, kMove, kDelete };
  Kind kind = Kind::kCreate;
  TreeID target;
  std::optional<TreeID> parent;
  support::Bytes position;  // fractional index bytes; empty for deletes
  friend bool operator==(const TreeOpData&, const TreeOpData&) = default;
};
// Tree ops are shared by reference count, never deep-copied.
using TreeOp = std::shared_ptr<const TreeOpData>;

// The owned value of an op of a counter or of an unsupported container kind:
// carried unchanged, never interpreted by the history.
struct OwnedValue {
  uint8_t kind = 0;
  support::Bytes data;
  friend bool operator==(const OwnedValue&, const OwnedValue&) = default;
};

// ---- arena form ----

// Kinds of the arena-form list op.
struct InnerListInsert {
  SliceRange slice;
  size_t pos = 0;
  friend bool operator==(const InnerListInsert&, const InnerListInsert&) = default;
};
struct InnerListInsertText {
  BytesSlice slice;  // UTF-8 bytes in the arena's string buffer
  uint32_t unicode_start = 0;
  uint32_t unicode_len = 0;
  uint32_t pos = 0;
  friend bool operator==(const InnerListInsertText&, const InnerListInsertText&) = default;
};
struct ListMove {
  uint32_t from = 0;
  IdLp elem_id;
  uint32_t to = 0;
  friend bool operator==(const ListMove&, const ListMove&) = default;
};
struct ListSet {
  IdLp elem_id;
  SevoValue value;
  friend bool operator==(const ListSet&, const ListSet&) = default;
};
struct ListStyleStart {
  uint32_t start = 0;
  uint32_t end = 0;
  InternalString key;
  SevoValue value;
  TextStyleInfoFlag info = 0;
  friend bool operator==(const ListStyleStart&, const ListStyleStart&) = default;
};
struct ListStyleEnd {
  friend bool operator==(const ListStyleEnd&, const ListStyleEnd&) = default;
};
struct InnerListOp {
  using Insert = InnerListInsert;
  using InsertText = InnerListInsertText;
  using Move = ListMove;
  using Set = ListSet;
  using StyleStart = ListStyleStart;
  using StyleEnd = ListStyleEnd;
  using Variant = std::variant<Insert, InsertText, DeleteSpanWithId, Move, Set, StyleStart, StyleEnd>;
  Variant v;

  size_t atom_len() const;
  bool is_mergable(const InnerListOp& next) const;
  // Requires is_mergable(next); stops the program otherwise.
  void merge(const InnerListOp& next);
  // Requires from < to <= atom_len().
  InnerListOp slice(size_t from, size_t to) const;
  friend bool operator==(const InnerListOp&, const InnerListOp&) = default;
};

// Content kinds carried without interpretation.
// The op of a container kind this engine does not support.
struct FutureUnknown {
  int32_t prop = 0;
  std::shared_ptr<const OwnedValue> value;
  friend bool operator==(const FutureUnknown& a, const FutureUnknown& b) {
    return a.prop == b.prop && (a.value == b.value || (a.value && b.value && *a.value == *b.value));
  }
};
struct FutureContent {
  using Unknown = FutureUnknown;
  std::variant<double, Unknown> v;  // Counter increment, or Unknown
  friend bool operator==(const FutureContent&, const FutureContent&) = default;
};

struct InnerContent {
  std::variant<InnerListOp, MapSet, TreeOp, FutureContent> v;

  size_t atom_len() const;
  // Only list contents form runs; map, tree and future-kind contents cover
  // one atom each and never merge.
  bool is_mergable(const InnerContent& next) const;
  // Requires is_mergable(next); stops the program otherwise.
  void merge(const InnerContent& next);
  // The atoms from..to. A one-atom content can only be taken whole (0..1);
  // anything else stops the program. Tree contents stay shared.
  InnerContent slice(size_t from, size_t to) const;
  const InnerListOp* as_list() const { return std::get_if<InnerListOp>(&v); }
  const MapSet* as_map() const { return std::get_if<MapSet>(&v); }
  const TreeOp* as_tree() const { return std::get_if<TreeOp>(&v); }
  // Estimated bytes the content adds to storage. An Insert into a container
  // type other than Text, List or MovableList stops the program.
  size_t estimate_storage_size(ContainerType type) const;
  // Calls visit(ContainerID) for each child container the op creates.
  template <class F>
  void visit_created_children(const SharedArena& arena, F&& visit) const;
  friend bool operator==(const InnerContent& a, const InnerContent& b);
};

// One run-length element of a change, in arena form.
struct Op {
  Counter counter = 0;
  ContainerIdx container;
  InnerContent content;

  size_t atom_len() const { return content.atom_len(); }
  size_t content_len() const { return atom_len(); }
  Counter end_counter() const { return counter + static_cast<Counter>(atom_len()); }
  // Adjacent counters, same container, both list ops mergeable by the list rule.
  bool is_mergable(const Op& next) const;
  // Requires is_mergable(next).
  void merge(const Op& next);
  // The atoms from..to. Requires from < to <= atom_len(); a broken
  // requirement stops the program ("<to> should be greater than <from>").
  Op slice(size_t from, size_t to) const;
  friend bool operator==(const Op&, const Op&) = default;
};

// One peer's run of ops with one Lamport start and one set of dependencies.
struct Change {
  ID id;
  Lamport lamport = 0;
  Frontiers deps;
  int64_t timestamp = 0;
  std::shared_ptr<const std::string> commit_msg;  // null when none was given
  std::vector<Op> ops;                            // in counter order, without gaps

  // Atoms from the first op's start through the last op's end (0 without ops).
  size_t atom_len() const;
  size_t content_len() const { return atom_len(); }
  Counter ctr_end() const { return id.counter + static_cast<Counter>(atom_len()); }
  ID id_last() const { return ID{id.peer, ctr_end() - 1}; }
  ID id_end() const { return ID{id.peer, ctr_end()}; }
  Lamport lamport_last() const { return lamport + static_cast<Lamport>(atom_len()) - 1; }
  IdSpan id_span() const { return IdSpan{id.peer, CounterSpan{id.counter, ctr_end()}}; }
  // Appends an op, merging it into the last one where the run-length rule
  // allows; true when it was merged.
  bool push_op(Op op);
  // Whether `right` can be appended to this change as if both were one
  // commit: same peer, it starts where this ends, its only dependency is an
  // op of its own peer, its timestamp is at most `merge_interval` later, and
  // the commit messages are equal (both absent or the same bytes).
  bool can_merge_right(const Change& right, int64_t merge_interval) const;
  // The change of atoms from..to (offsets from the first atom). Requires
  // from < to <= atom_len(); otherwise the program stops.
  Change slice(size_t from, size_t to) const;
  friend bool operator==(const Change& a, const Change& b);
};

// ---- exchange form ----

// Content of a list insert in exchange form.
struct RawStr {
  std::string str;
  uint32_t unicode_len = 0;
  friend bool operator==(const RawStr&, const RawStr&) = default;
};
struct ListSlice {
  using RawStr = sevo::RawStr;
  std::variant<std::vector<SevoValue>, RawStr> v;

  static ListSlice from_borrowed_str(std::string_view text);
  static ListSlice from_values(std::vector<SevoValue> values) { return ListSlice{std::move(values)}; }
  size_t atom_len() const;
  // The atoms from..to; text is cut at Unicode scalar values.
  ListSlice slice(size_t from, size_t to) const;
  // This form always owns its content, so the owning copy is a plain copy.
  ListSlice to_static() const { return *this; }
  friend bool operator==(const ListSlice&, const ListSlice&) = default;
};

struct RawListInsert {
  ListSlice slice;
  size_t pos = 0;
  friend bool operator==(const RawListInsert&, const RawListInsert&) = default;
};
struct ListOp {
  using Insert = RawListInsert;
  using Variant = std::variant<Insert, DeleteSpanWithId, InnerListOp::Move, InnerListOp::Set,
                               InnerListOp::StyleStart, InnerListOp::StyleEnd>;
  Variant v;

  // In the exchange form only deletions join: two Delete ops whose spans
  // and element ids continue each other.
  bool is_mergable(const ListOp& next) const;
  // Requires is_mergable(next); stops the program otherwise.
  void merge(const ListOp& next);
  // The atoms from..to (0 <= from < to <= length); an insert moves its
  // position by `from`, one-atom kinds can only be taken whole.
  ListOp slice(size_t from, size_t to) const;
  friend bool operator==(const ListOp&, const ListOp&) = default;
};

struct RawUnknown {
  int32_t prop = 0;
  OwnedValue value;
  friend bool operator==(const RawUnknown&, const RawUnknown&) = default;
};
struct RawOpContent {
  using Unknown = RawUnknown;
  // Map, List, Tree, Counter (increment), Unknown.
  std::variant<MapSet, ListOp, TreeOp, double, Unknown> v;

  size_t atom_len() const;
  // List deletions merge by the ListOp rule; nothing else merges.
  bool is_mergable(const RawOpContent& next) const;
  // Requires is_mergable(next); stops the program otherwise.
  void merge(const RawOpContent& next);
  RawOpContent to_static() const { return *this; }
  friend bool operator==(const RawOpContent&, const RawOpContent&) = default;
};

struct RemoteOp {
  Counter counter = 0;
  ContainerID container = ContainerID::root("", ContainerType::Map);
  RawOpContent content;
  size_t atom_len() const { return content.atom_len(); }
};

// A change in exchange form (what get_remote_change_at answers).
struct RemoteChange {
  ID id;
  Lamport lamport = 0;
  Frontiers deps;
  int64_t timestamp = 0;
  std::shared_ptr<const std::string> commit_msg;
  std::vector<RemoteOp> ops;
};

// ---- an op seen through its change ----

// Borrows the op: it must not outlive the change it was built from.
struct RichOp {
  const Op* op = nullptr;
  PeerID peer = 0;
  Lamport lamport = 0;  // of the op's first atom, not of `start`
  int64_t timestamp = 0;
  size_t start = 0;  // first atom of the op the view covers
  size_t end = 0;    // exclusive

  static RichOp new_by_change(const Change& change, const Op& op);
  // The part of the op inside the counter range; none when it is empty.
  static std::optional<RichOp> new_by_cnt_range(const Change& change, Counter start, Counter end, const Op& op);
  // As new_by_cnt_range with offsets from the change's first counter; may be empty.
  static RichOp new_by_slice_on_change(const Change& change, size_t from, size_t to, const Op& op);
  // The op restricted to start..end (a copy of the whole op when it covers it).
  Op get_op() const;
  ID id_start() const { return ID{peer, op->counter + static_cast<Counter>(start)}; }
  Lamport lamport_start() const { return lamport + static_cast<Lamport>(start); }
};

}  // namespace sevo

// visit_created_children needs the arena's value lookup.
#include "sevo/changes/arena.h"

namespace sevo {

template <class F>
void InnerContent::visit_created_children(const SharedArena& arena, F&& visit) const {
  if (const auto* list = as_list()) {
    if (const auto* ins = std::get_if<InnerListOp::Insert>(&list->v)) {
      for (uint32_t i = ins->slice.start; i < ins->slice.end; ++i) {
        auto value = arena.value_at(i);
        if (value && value->is_container()) visit(*value->as_container());
      }
    } else if (const auto* set = std::get_if<InnerListOp::Set>(&list->v)) {
      if (set->value.is_container()) visit(*set->value.as_container());
    }
  } else if (const auto* map = as_map()) {
    if (map->value && map->value->is_container()) visit(*map->value->as_container());
  } else if (const auto* tree = as_tree()) {
    if ((*tree)->kind == TreeOpData::Kind::kCreate) {
      visit(ContainerID::normal((*tree)->target.peer, (*tree)->target.counter, ContainerType::Map));
    }
  }
}

}  // namespace sevo

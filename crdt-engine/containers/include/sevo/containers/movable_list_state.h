#pragma once
// A movable list: elements can be inserted, deleted, moved and given a new
// value in place while edits of several peers merge.
//
// Two layers: list items are positions in the sequence (one per insert or
// move op, named by that op's id); elements are the logical entries (named
// by the id of the insert that created them), each with its value, the id
// of the op that set the value and the list item it sits on. An item is
// visible while an element sits on it. Merges leave invisible items behind
// (later diffs still address them); local moves and deletes remove them.
//
// Two index kinds: User counts visible items (what users and events see),
// Op counts all items (what ops and the list part of diffs address).
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/containers/container_state.h"

namespace sevo {

enum class ListIndexKind : uint8_t { User, Op };

// An id not set yet: peer all ones, Lamport 0.
inline constexpr IdLp kUnsetIdLp{UINT64_MAX, 0};

class MovableListState final : public ContainerState {
 public:
  struct ListItem {
    std::optional<IdLp> pointed_by;  // the element shown here; none: invisible
    IdFull id;                       // of the insert or move that made the item
  };
  struct Element {
    SevoValue value;
    IdLp value_id;  // the op that set the value
    IdLp pos;       // the list item the element sits on
  };
  // What update_element_pos changed.
  struct PosChange {
    std::optional<btree::LeafHandle> new_leaf;
    std::optional<btree::LeafHandle> old_leaf;
    bool became_visible = false;
  };

  explicit MovableListState(ContainerIdx idx) : idx_(idx) {}

  // ---- queries ----
  size_t user_len() const { return static_cast<size_t>(list_.root_cache().user_len); }
  size_t op_len() const { return static_cast<size_t>(list_.root_cache().include_dead_len); }
  // Nothing for an index at or past the visible length, or an invisible item.
  std::optional<SevoValue> get(size_t index, ListIndexKind kind) const;
  std::optional<size_t> convert_index(size_t index, ListIndexKind from, ListIndexKind to) const;
  std::optional<PeerID> get_creator_at(size_t user_index) const;
  std::optional<IdLp> get_elem_id_at(size_t index, ListIndexKind kind) const;
  std::optional<PeerID> get_last_mover_at(size_t user_index) const;
  std::optional<PeerID> get_last_editor_at(size_t user_index) const;
  const Element* element(IdLp id) const;
  // f(const ListItem&) over all items in order.
  template <class F>
  void for_each_item(F&& f) const {
    for (const ListItem& i : list_) f(i);
  }

  // ---- internal mutators ----
  void insert_list_item(size_t op_pos, IdFull id);
  // For decoding: appends an item, with its element when visible. False
  // when the item id or the element id is taken already.
  bool push_list_item(IdFull id, std::optional<std::pair<IdLp, Element>> elem);
  std::optional<SevoValue> set_element_value(IdLp elem, SevoValue value, IdLp value_id);
  PosChange update_element_pos(IdLp elem, IdLp new_pos, bool remove_old_item);
  std::pair<std::optional<size_t>, std::optional<size_t>> move_indices(const PosChange& change) const;
  size_t leaf_index(btree::LeafHandle leaf, ListIndexKind kind) const;

  // ---- container state ----
  ContainerIdx container_idx() const override { return idx_; }
  support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp& raw, const Op& op) override;
  // Checks a remote diff against this state: the list part within the op
  // length, element ids representable, new elements with a position and a
  // value id. A failure is an Unknown error.
  support::Result<void, SevoError> validate_diff(const StateDiff& diff) const override;
  Diff apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) override;
  support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx) override;
  Diff to_diff(DocContext& doc) const override;
  SevoValue get_value() const override;
  std::optional<Index> get_child_index(const ContainerID& child) const override;
  std::vector<ContainerID> get_child_containers() const override;
  bool contains_child(const ContainerID& child) const override { return get_child_index(child).has_value(); }
  std::unique_ptr<ContainerState> fork(const Configure& config) const override;
  bool is_state_empty() const override { return elements_.empty() && list_.empty(); }

  void encode_snapshot(support::Bytes& out) const override;
  // Fails with "Decode list value failed".
  static support::Result<std::pair<SevoValue, support::ByteView>, SevoError> decode_value(support::ByteView bytes);
  // Every failure is a DecodeError beginning "Decode movable list state failed".
  static support::Result<MovableListState, SevoError> decode_snapshot_fast(ContainerIdx idx, const SevoValue& value,
                                                                           support::ByteView rest);

  MovableListState(MovableListState&&) noexcept = default;
  MovableListState& operator=(MovableListState&&) noexcept = default;

 private:
  struct Cache {
    int32_t include_dead_len = 0;
    int32_t user_len = 0;
    Cache& operator+=(const Cache& o) {
      include_dead_len += o.include_dead_len;
      user_len += o.user_len;
      return *this;
    }
    Cache& operator-=(const Cache& o) {
      include_dead_len -= o.include_dead_len;
      user_len -= o.user_len;
      return *this;
    }
    friend bool operator==(const Cache&, const Cache&) = default;
  };
  struct Traits {
    using Elem = ListItem;
    using Cache = MovableListState::Cache;
    static Cache leaf_cache(const Elem& e) { return Cache{1, e.pointed_by ? 1 : 0}; }
    static Cache combine(std::span<const Cache> children) { return btree::sum_of(children); }
    static constexpr bool kAdditive = true;
  };
  using Tree = btree::BTree<Traits>;
  MovableListState(const MovableListState&) = default;

  // The leaf an index of the kind lands on and whether it lands exactly.
  std::optional<btree::QueryResult> find(size_t index, ListIndexKind kind) const;
  // The User index of an Op position (the visible length at the op length).
  size_t user_index_of_op(size_t op_pos) const;
  std::vector<ListItem> take_op_range(size_t start, size_t end);
  void set_pointed(btree::LeafHandle leaf, std::optional<IdLp> elem);

  Tree list_;
  std::unordered_map<IdLp, btree::LeafHandle> id_to_list_leaf_;
  std::unordered_map<IdLp, Element> elements_;
  // May keep stale entries; readers check the element still holds the child.
  std::unordered_map<ContainerID, IdLp> child_container_to_elem_;
  ContainerIdx idx_;
};

// The element part of the movable list's diff calculator: per element the
// greatest move and the greatest set seen in one calculation (an equal id
// replaces). The list part belongs to the sequence tracker.
class MovableListDiffCalculator {
 public:
  void start_tracking(DiffApplyMode mode);
  // `values` are the values of an insert (read from the arena by the caller).
  void apply_change(const RichOp& op, const std::vector<SevoValue>& insert_values);
  const std::unordered_map<IdLp, ElementDelta>& elements() const { return elements_; }
  std::unordered_map<IdLp, ElementDelta> take_elements() { return std::move(elements_); }
  DiffApplyMode mode() const { return mode_; }

 private:
  std::unordered_map<IdLp, ElementDelta> elements_;
  DiffApplyMode mode_ = DiffApplyMode::Checkout;
};

// The history of moves and sets of movable lists: per record the element,
// the Lamport number and the op id.
class MovableListHistoryCache {
 public:
  struct Record {
    IdLp elem;
    Lamport lamport = 0;
    ID id;
    friend auto operator<=>(const Record& a, const Record& b) {
      return std::tuple(a.elem.peer, a.elem.lamport, a.lamport, a.id) <=>
             std::tuple(b.elem.peer, b.elem.lamport, b.lamport, b.id);
    }
    friend bool operator==(const Record&, const Record&) = default;
  };
  // Records a move or a set; inserts and deletes are not recorded.
  void insert(const RichOp& op);
  const std::set<Record>& moves() const { return moves_; }
  const std::set<Record>& sets() const { return sets_; }

 private:
  std::set<Record> moves_;
  std::set<Record> sets_;
};

}  // namespace sevo

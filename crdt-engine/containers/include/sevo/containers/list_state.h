#pragma once
// A list container: values in order, each with the id of the insert atom
// that created it. Up to 4 elements are a plain vector; from the fifth on
// they live in the B-tree (and go back to the vector at 4 or fewer). Both
// forms index child containers, so a child is found without a scan.
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/containers/container_state.h"

namespace sevo {

class ListState final : public ContainerState {
 public:
  static constexpr size_t kTinyMax = 4;

  struct Elem {
    SevoValue value;
    IdFull id;
    friend bool operator==(const Elem&, const Elem&) = default;
  };

  explicit ListState(ContainerIdx idx) : idx_(idx) {}

  size_t len() const { return tree_ ? tree_->size() : tiny_.size(); }
  bool is_tree_form() const { return tree_ != nullptr; }
  const SevoValue* get(size_t pos) const;
  std::optional<IdFull> get_id_at(size_t pos) const;
  // The first element whose id has this peer and counter (a scan).
  std::optional<size_t> get_index_of_id(ID id) const;
  // f(const Elem&) in order.
  template <class F>
  void for_each(F&& f) const {
    if (tree_) {
      for (const Elem& e : *tree_) f(e);
    } else {
      for (const Elem& e : tiny_) f(e);
    }
  }
  std::vector<SevoValue> to_vec() const;

  // Requires pos <= len() (the program stops otherwise).
  void insert(size_t pos, SevoValue value, IdFull id);
  void push(SevoValue value, IdFull id) { insert(len(), std::move(value), id); }
  // values[k] goes to pos + k with counter and Lamport advanced by k.
  void insert_batch(size_t pos, std::vector<SevoValue> values, IdFull id);
  // Requires pos < len().
  SevoValue remove(size_t pos);
  // Requires start <= end <= len(); appends removed child containers to `out`.
  void delete_range(size_t start, size_t end, std::vector<ContainerID>* out);
  std::optional<size_t> get_child_container_index(const ContainerID& id) const;
  bool contains_child_container(const ContainerID& id) const;

  ContainerIdx container_idx() const override { return idx_; }
  support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp& raw, const Op& op) override;
  // Checks that every retain, insert and delete fits the current length;
  // the failure is an Unknown error naming the position.
  support::Result<void, SevoError> validate_diff(const StateDiff& diff) const override;
  Diff apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) override;
  support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx) override;
  Diff to_diff(DocContext& doc) const override;
  SevoValue get_value() const override { return SevoValue(to_vec()); }
  std::optional<Index> get_child_index(const ContainerID& child) const override;
  std::vector<ContainerID> get_child_containers() const override;
  bool contains_child(const ContainerID& child) const override { return contains_child_container(child); }
  std::unique_ptr<ContainerState> fork(const Configure& config) const override;
  bool is_state_empty() const override { return len() == 0; }

  // Values, peer table, then the id table (peer index, counter, Lamport
  // minus counter; one row per element).
  void encode_snapshot(support::Bytes& out) const override;
  // Fails with "Decode list value failed".
  static support::Result<std::pair<SevoValue, support::ByteView>, SevoError> decode_value(support::ByteView bytes);
  static support::Result<ListState, SevoError> decode_snapshot_fast(ContainerIdx idx, const SevoValue& value,
                                                                    support::ByteView rest);

  ListState(ListState&&) noexcept = default;
  ListState& operator=(ListState&&) noexcept = default;

 private:
  using Tree = btree::BTree<btree::CountTraits<Elem>>;
  using Where = std::variant<size_t, btree::LeafHandle>;
  ListState(const ListState& other);

  void upgrade_to_tree();
  void downgrade_tree_if_tiny();
  void rebuild_tiny_child_index();
  btree::LeafHandle leaf_at(size_t pos) const;
  template <class Emit>
  void apply_items(ListRaw& items, DocContext& doc, Emit&& emit);

  std::vector<Elem> tiny_;
  std::unique_ptr<Tree> tree_;
  std::unordered_map<ContainerID, Where> child_index_;
  ContainerIdx idx_;
};

}  // namespace sevo

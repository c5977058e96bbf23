#pragma once
// A map container: for every key ever set, the last register written for it
// (a deleted key keeps a register without value, so later concurrent sets
// can be compared with it). Keys are kept in byte order of their text.
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sevo/containers/container_state.h"

namespace sevo {

// The entries of one map, sorted by key: up to 4 in a sorted vector, more
// in an ordered map; a fifth key moves them into the map, and a removal
// that leaves fewer than 5 moves them back.
class MapEntries {
 public:
  static constexpr size_t kSmallMax = 4;

  const MapValue* get(std::string_view key) const;
  // Sets the register of key and returns the one it replaced.
  std::optional<MapValue> insert(const InternalString& key, MapValue value);
  std::optional<MapValue> remove(std::string_view key);
  size_t size() const { return large_ ? large_->size() : small_.size(); }
  bool is_large() const { return large_ != nullptr; }
  // f(const InternalString&, const MapValue&) in key order.
  template <class F>
  void for_each(F&& f) const {
    if (large_) {
      for (const auto& [k, v] : *large_) f(k, v);
    } else {
      for (const auto& [k, v] : small_) f(k, v);
    }
  }

  MapEntries() = default;
  MapEntries(const MapEntries& o) : small_(o.small_), large_(o.large_ ? std::make_unique<Large>(*o.large_) : nullptr) {}
  MapEntries& operator=(const MapEntries& o) {
    if (this != &o) *this = MapEntries(o);
    return *this;
  }
  MapEntries(MapEntries&&) noexcept = default;
  MapEntries& operator=(MapEntries&&) noexcept = default;

 private:
  using Large = std::map<InternalString, MapValue>;
  std::vector<std::pair<InternalString, MapValue>> small_;
  std::unique_ptr<Large> large_;
};

class MapState final : public ContainerState {
 public:
  explicit MapState(ContainerIdx idx) : idx_(idx) {}

  // Sets the register unconditionally; returns the one it replaced.
  std::optional<MapValue> insert(const InternalString& key, MapValue value);
  // Drops the key's entry altogether.
  void remove(std::string_view key);
  // The value of a key with a present value.
  const SevoValue* get(std::string_view key) const;
  // The peer of the key's register, also for a deleted key.
  std::optional<PeerID> get_last_edit_peer(std::string_view key) const;
  const MapEntries& entries() const { return entries_; }
  size_t present_count() const { return present_count_; }

  ContainerIdx container_idx() const override { return idx_; }
  support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp& raw, const Op& op) override;
  Diff apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) override;
  support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx) override;
  // A key removal (an entry without register) outside a checkout is an
  // Unknown error naming the key.
  support::Result<void, SevoError> validate_diff_in_mode(const StateDiff& diff, DiffApplyMode mode) const override;
  Diff to_diff(DocContext& doc) const override;
  SevoValue get_value() const override;
  std::optional<Index> get_child_index(const ContainerID& child) const override;
  std::vector<ContainerID> get_child_containers() const override;
  bool contains_child(const ContainerID& child) const override;
  std::unique_ptr<ContainerState> fork(const Configure& config) const override;
  bool is_state_empty() const override { return entries_.size() == 0; }

  // Value map, deleted keys, peer table, then (peer index, Lamport) per key
  // in key order.
  void encode_snapshot(support::Bytes& out) const override;
  // Fails with "Decode map value failed".
  static support::Result<std::pair<SevoValue, support::ByteView>, SevoError> decode_value(support::ByteView bytes);
  static support::Result<MapState, SevoError> decode_snapshot_fast(ContainerIdx idx, const SevoValue& value,
                                                                   support::ByteView rest);

 private:
  void child_insert(const ContainerID& id, const InternalString& key);
  void child_remove(const ContainerID& id);
  const InternalString* child_key(const ContainerID& id) const;
  template <class Emit>
  void apply_entries(MapDelta& delta, DiffApplyMode mode, Emit&& emit);

  MapEntries entries_;
  // Child container -> key whose present value it is: up to 4 pairs in a
  // vector, more in a hash map.
  std::vector<std::pair<ContainerID, InternalString>> child_small_;
  std::unique_ptr<std::unordered_map<ContainerID, InternalString>> child_large_;
  size_t present_count_ = 0;
  ContainerIdx idx_;
};

// The map's intake of ops during a diff calculation.
class MapDiffCalculator {
 public:
  void start_tracking(DiffApplyMode mode);
  // Ignored in Checkout mode; otherwise keeps the greater register per key
  // (an equal one replaces).
  void apply_change(const RichOp& op);
  // The kept winners as the diff (ImportGreaterUpdates and Linear modes).
  MapDelta take_changed();
  // The diff between the latest registers per key at two versions (Checkout
  // and Import modes), from the history cache's answers: a key gone at `to`
  // has no register; a key whose register is identical at both is left out.
  static MapDelta diff_between(const std::unordered_map<InternalString, MapValue>& from,
                               std::unordered_map<InternalString, MapValue> to);
  void finish_this_round();
  DiffApplyMode mode() const { return mode_; }
  const std::unordered_map<InternalString, MapValue>& changed() const { return changed_; }

 private:
  std::unordered_map<InternalString, MapValue> changed_;
  DiffApplyMode mode_ = DiffApplyMode::Checkout;
};

}  // namespace sevo

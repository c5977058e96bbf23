#pragma once
// A counter container: one number that peers change by adding increments,
// so its value is the sum of every increment applied, in any order.
#include <map>

#include "sevo/containers/container_state.h"

namespace sevo {

class CounterState final : public ContainerState {
 public:
  explicit CounterState(ContainerIdx idx, double value = 0) : value_(value), idx_(idx) {}

  double value() const { return value_; }

  ContainerIdx container_idx() const override { return idx_; }
  support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp& raw, const Op& op) override;
  // Returns the increment, not the new total.
  Diff apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) override;
  support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx) override;
  Diff to_diff(DocContext& doc) const override;
  SevoValue get_value() const override { return SevoValue(value_); }
  std::optional<Index> get_child_index(const ContainerID&) const override { return std::nullopt; }
  std::vector<ContainerID> get_child_containers() const override { return {}; }
  bool contains_child(const ContainerID&) const override { return false; }
  std::unique_ptr<ContainerState> fork(const Configure& config) const override;
  bool is_state_empty() const override { return false; }

  // 8 bytes: the value as a little-endian IEEE 754 double; no state part.
  void encode_snapshot(support::Bytes& out) const override;
  // 8 bytes give their double, no bytes give 0; anything else is
  // "Decode counter value failed". The rest is always empty.
  static support::Result<std::pair<SevoValue, support::ByteView>, SevoError> decode_value(support::ByteView bytes);
  // "Decode counter state failed" when bytes remain.
  static support::Result<CounterState, SevoError> decode_snapshot_fast(ContainerIdx idx, const SevoValue& value,
                                                                       support::ByteView rest);

 private:
  double value_;
  ContainerIdx idx_;
};

// The counter's intake of ops during a diff calculation: the increment of
// every op by its id; an op fed twice keeps its later increment.
class CounterDiffCalculator {
 public:
  void apply_change(const RichOp& op);
  const std::map<ID, double>& ops() const { return ops_; }

 private:
  std::map<ID, double> ops_;
};

// A container of a kind this engine does not know: no content, no diffs, no
// ops; its snapshot bytes are empty.
class UnknownState final : public ContainerState {
 public:
  explicit UnknownState(ContainerIdx idx) : idx_(idx) {}

  ContainerIdx container_idx() const override { return idx_; }
  support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp&, const Op&) override { unreachable(); }
  Diff apply_diff_and_convert(StateDiff, const ApplyContext&) override { unreachable(); }
  support::Result<void, SevoError> apply_diff(StateDiff, const ApplyContext&) override { unreachable(); }
  Diff to_diff(DocContext&) const override { return Diff(Diff::Unknown{}); }
  SevoValue get_value() const override { unreachable(); }
  std::optional<Index> get_child_index(const ContainerID&) const override { return std::nullopt; }
  std::vector<ContainerID> get_child_containers() const override { return {}; }
  bool contains_child(const ContainerID&) const override { return false; }
  std::unique_ptr<ContainerState> fork(const Configure&) const override {
    return std::make_unique<UnknownState>(idx_);
  }
  bool is_state_empty() const override { return true; }
  void encode_snapshot(support::Bytes&) const override {}
  static UnknownState decode_snapshot_fast(ContainerIdx idx) { return UnknownState(idx); }

 private:
  ContainerIdx idx_;
};

}  // namespace sevo

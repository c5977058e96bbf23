#include "sevo/containers/counter_state.h"

#include <cstring>

namespace sevo {
namespace {

double counter_increment(const RawOpContent& content) {
  const double* inc = std::get_if<double>(&content.v);
  if (!inc) unreachable();
  return *inc;
}

}  // namespace

support::Result<LocalOpEffect, SevoError> CounterState::apply_local_op(const RawOp& raw, const Op&) {
  value_ += counter_increment(raw.content);
  return LocalOpEffect{};
}

Diff CounterState::apply_diff_and_convert(StateDiff diff, const ApplyContext&) {
  const CounterDiff* d = diff.as_counter();
  if (!d) unreachable();
  value_ += d->increment;
  return Diff(CounterDiff{d->increment});
}

support::Result<void, SevoError> CounterState::apply_diff(StateDiff diff, const ApplyContext& ctx) {
  apply_diff_and_convert(std::move(diff), ctx);
  return {};
}

Diff CounterState::to_diff(DocContext&) const { return Diff(CounterDiff{value_}); }

std::unique_ptr<ContainerState> CounterState::fork(const Configure&) const {
  return std::make_unique<CounterState>(idx_, value_);
}

void CounterState::encode_snapshot(support::Bytes& out) const {
  uint64_t bits;
  std::memcpy(&bits, &value_, 8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

support::Result<std::pair<SevoValue, support::ByteView>, SevoError> CounterState::decode_value(
    support::ByteView bytes) {
  if (bytes.empty()) return std::pair<SevoValue, support::ByteView>(SevoValue(0.0), bytes.subspan(0, 0));
  if (bytes.size() != 8) return support::fail(SevoError::decode_error("Decode counter value failed"));
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  double v;
  std::memcpy(&v, &bits, 8);
  return std::pair<SevoValue, support::ByteView>(SevoValue(v), bytes.subspan(8));
}

support::Result<CounterState, SevoError> CounterState::decode_snapshot_fast(ContainerIdx idx, const SevoValue& value,
                                                                            support::ByteView rest) {
  if (!rest.empty()) return support::fail(SevoError::decode_error("Decode counter state failed"));
  const double* v = value.as_double();
  if (!v) unreachable();
  return CounterState(idx, *v);
}

void CounterDiffCalculator::apply_change(const RichOp& op) {
  const auto* future = std::get_if<FutureContent>(&op.op->content.v);
  const double* inc = future ? std::get_if<double>(&future->v) : nullptr;
  if (!inc) unreachable();
  ops_[ID{op.peer, op.op->counter + static_cast<Counter>(op.start)}] = *inc;
}

}  // namespace sevo

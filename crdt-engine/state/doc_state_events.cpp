// Event recording: applied batches gathered per origin and trigger, and
// their conversion into event batches for the document's subscribers.
#include <algorithm>
#include <unordered_map>

#include "sevo/event/diff_compose.h"
#include "sevo/state/doc_state.h"

namespace sevo {

void DocState::start_recording() {
  if (recording_) return;
  recording_ = true;
  recording_start_ = frontiers_;
}

void DocState::pre_txn(InternalString origin, EventTriggerKind by) {
  if (!recording_ || recorded_batches_.empty()) return;
  const StateDiffBatch& last = recorded_batches_.back();
  if (last.origin == origin && last.by == by) return;
  convert_recorded_batches();
}

support::Result<void, SevoError> DocState::record_diff(StateDiffBatch batch) {
  if (!recording_ || batch.diffs.empty()) return {};
  if (!recorded_batches_.empty() && recorded_batches_.back().by != batch.by) {
    return support::fail(SevoError::unknown("internal error: should call pre_txn before record_diff"));
  }
  for (const CalcContainerDiff& entry : batch.diffs) {
    if (!entry.event) return support::fail(SevoError::unknown("internal error: a recorded entry holds no event"));
  }
  recorded_batches_.push_back(std::move(batch));
  return {};
}

std::vector<DocDiff> DocState::take_events() {
  if (!recording_) return {};
  convert_recorded_batches();
  std::vector<DocDiff> out = std::move(events_);
  events_.clear();
  return out;
}

void DocState::convert_recorded_batches() {
  if (recorded_batches_.empty()) return;
  std::vector<StateDiffBatch> batches = std::move(recorded_batches_);
  recorded_batches_.clear();
  Frontiers from = recording_start_ ? std::move(*recording_start_) : Frontiers();
  Frontiers to = batches.back().new_frontiers;
  recording_start_ = to;

  // Per container, in order of first appearance: the composed diff and the
  // path at conversion time.
  std::vector<ContainerDiff> diffs;
  std::unordered_map<ContainerIdx, size_t> slot;
  for (StateDiffBatch& batch : batches) {
    for (CalcContainerDiff& entry : batch.diffs) {
      if (!entry.event) continue;
      if (auto it = slot.find(entry.idx); it != slot.end()) {
        // Both are of the container's own kind; record_diff keeps no other.
        diff_compose(diffs[it->second].diff, *entry.event);
        continue;
      }
      auto path = container_path(entry.idx);
      auto id = arena_.get_container_id(entry.idx);
      if (!path || !id) continue;
      slot.emplace(entry.idx, diffs.size());
      bool unknown = id->container_type().is_unknown();
      diffs.push_back(ContainerDiff{std::move(*id), std::move(*entry.event), std::move(*path), entry.idx, unknown});
    }
  }
  // Parents before children: shorter paths first, then roots, then normal
  // containers by the counter of their id.
  std::stable_sort(diffs.begin(), diffs.end(), [](const ContainerDiff& a, const ContainerDiff& b) {
    if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
    if (a.id.is_root() != b.id.is_root()) return a.id.is_root();
    if (a.id.is_root()) return false;
    return a.id.counter() < b.id.counter();
  });
  events_.push_back(DocDiff{std::move(batches.front().origin), std::move(from), std::move(to), std::move(diffs),
                            batches.front().by});
}

void DocState::record_loaded_state(InternalString origin, const Frontiers& target) {
  pre_txn(InternalString(), EventTriggerKind::kImport);
  if (!recording_) return;
  std::shared_ptr<DocContext> doc = ApplyContext{doc_, DiffApplyMode::Import}.upgrade();
  StateDiffBatch batch{std::move(origin), EventTriggerKind::kImport, target, {}};
  iter_and_decode_all([&](ContainerIdx idx, support::Result<State*, SevoError> state) {
    // The bytes were checked when they were imported; a body that still
    // fails to decode has no event to give.
    if (!state) return;
    batch.diffs.emplace_back(idx, (*state)->base().to_diff(*doc)).is_new = true;
  });
  (void)record_diff(std::move(batch));
}

}  // namespace sevo

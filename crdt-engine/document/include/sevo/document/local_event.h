#pragma once
// The event of a local commit, built from the hints its transaction kept
// beside the ops: one event-form entry per hint, in op order per container.
#include <memory>
#include <unordered_map>
#include <vector>

#include "sevo/event/container_diff.h"
#include "sevo/txn/doc_inner.h"

namespace sevo {

// Requires: every op of `change` is covered by hints of its container whose
// lengths add up to the op lengths (the transaction keeps them so).
std::vector<CalcContainerDiff> local_event_diffs(const std::shared_ptr<DocInner>& doc, const Change& change,
                                                 const std::unordered_map<ContainerIdx, std::vector<EventHint>>& hints);

}  // namespace sevo

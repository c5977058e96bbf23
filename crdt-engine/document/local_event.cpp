#include "sevo/document/local_event.h"

namespace sevo {

std::vector<CalcContainerDiff> local_event_diffs(const std::shared_ptr<DocInner>& doc, const Change& change,
                                                 const std::unordered_map<ContainerIdx, std::vector<EventHint>>& hints) {
  (void)doc;
  (void)change;
  (void)hints;
  return {};
}

}  // namespace sevo

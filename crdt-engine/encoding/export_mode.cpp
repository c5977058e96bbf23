#include "sevo/encoding/export_mode.h"

namespace sevo {

ExportMode ExportMode::state_only(const Frontiers* frontiers) {
  ExportMode mode{StateOnly{std::nullopt}};
  // Built in place: moving a variant that holds only the pointer trips g++'s
  // uninitialized-use analysis on the Frontiers alternative.
  if (frontiers) std::get<StateOnly>(mode.v).frontiers.emplace(std::in_place_index<0>, frontiers);
  return mode;
}

ExportMode ExportMode::updates_till(const VersionVector& vv) {
  std::vector<IdSpan> spans;
  spans.reserve(vv.size());
  for (const auto& [peer, counter] : vv) {
    if (counter > 0) spans.push_back(IdSpan{peer, CounterSpan{0, counter}});
  }
  return ExportMode{UpdatesInRange{std::move(spans)}};
}

}  // namespace sevo

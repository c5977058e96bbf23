#include "oplog/export_mode.h"

namespace sevo {

ExportMode ExportMode::state_only(const Frontiers* frontiers) {
  if (!frontiers) return ExportMode{StateOnly{std::nullopt}};
  return ExportMode{StateOnly{BorrowedOrOwned<Frontiers>(frontiers)}};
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

#include "sevo/state/analyzer.h"

#include <algorithm>
#include <set>

#include "support/log.h"

namespace sevo {

HistoryStats DocAnalysis::history_stats(const OpLog& oplog) {
  HistoryStats stats;
  oplog.change_store().visit_all_changes([&](const Change& change) {
    for (const Op& op : change.ops) {
      auto [it, first] = stats.by_container.try_emplace(op.container);
      it->second.op_count += op.content_len();
      if (first || change.timestamp > it->second.last_edit_time) it->second.last_edit_time = change.timestamp;
    }
  });
  return stats;
}

DocAnalysis DocAnalysis::analyze(const HistoryStats& history, DocState& state) {
  const SharedArena& arena = state.arena();
  std::set<ContainerID> alive;
  auto reachable = state.collect_reachable_containers(state.existing_root_containers());
  if (reachable) {
    for (ContainerIdx idx : *reachable) {
      if (auto id = arena.get_container_id(idx)) alive.insert(*id);
    }
  } else {
    support::log::record(support::log::Level::kWarn, "sevo::state",
                         "analyzing a valid document should resolve its container hierarchy");
  }
  state.store().inner().load_all();
  DocAnalysis out;
  state.store().inner().for_each_wrapper([&](ContainerIdx idx, ContainerWrapper& w) {
    auto id = arena.get_container_id(idx);
    if (!id) return;
    ContainerStats stats;
    if (auto it = history.by_container.find(idx); it != history.by_container.end()) {
      stats.op_count = static_cast<uint32_t>(it->second.op_count);
      stats.last_edit_time = it->second.last_edit_time;
    }
    stats.dropped = alive.count(*id) == 0;
    stats.depth = static_cast<uint32_t>(w.depth());
    stats.size = static_cast<uint32_t>(w.encode().size());
    out.containers.emplace(*id, stats);
  });
  return out;
}

size_t DocAnalysis::dropped_len() const {
  return std::count_if(containers.begin(), containers.end(), [](const auto& e) { return e.second.dropped; });
}

size_t DocAnalysis::tiny_container_len() const {
  return std::count_if(containers.begin(), containers.end(), [](const auto& e) { return e.second.size < kTinyBelow; });
}

size_t DocAnalysis::large_container_len() const {
  return std::count_if(containers.begin(), containers.end(), [](const auto& e) { return e.second.size >= kLargeFrom; });
}

}  // namespace sevo

#pragma once
// The changes that turn the state at one version into the state at
// another, container by container, worked out from the op log alone.
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "sevo/containers/counter_state.h"
#include "sevo/containers/map_state.h"
#include "sevo/containers/tree_state.h"
#include "sevo/diff/history_cache.h"
#include "sevo/diff/seq_calc.h"
#include "sevo/event/container_diff.h"
#include "sevo/event/diff.h"
#include "sevo/oplog/oplog.h"
#include "support/result.h"

namespace sevo {

struct DiffCalcVersionInfo {
  const VersionVector& before;
  const VersionVector& after;
  const Frontiers& before_frontiers;
  const Frontiers& after_frontiers;
  const VersionVector& lca;
};

struct UnknownDiffCalculator {};

// The tree's calculator: it records items in the linear and greater-updates
// modes and otherwise moves the tree's move cache between the versions.
struct TreeCalculator {
  TreeDiffCalculator recorder;
};

class ContainerDiffCalculator {
 public:
  using Variant = std::variant<MapDiffCalculator, CounterDiffCalculator, UnknownDiffCalculator, ListDiffCalculator,
                               RichtextDiffCalculator, MovableListCalculator, TreeCalculator>;
  // The calculator for the container's kind.
  static support::Result<ContainerDiffCalculator, SevoError> for_container(ContainerIdx idx);

  support::Result<std::monostate, SevoError> start_tracking(const VersionVector& lca, DiffApplyMode mode);
  // An op of the wrong kind for the container (remote data can hold one) is
  // an error, never a stop. `vv` is the version just before the op, given
  // for the first op of a container in each change.
  support::Result<std::monostate, SevoError> apply_change(const OpLog& oplog, DiffHistoryCache& cache,
                                                         const RichOp& op, const VersionVector* vv);
  support::Result<std::pair<std::optional<StateDiff>, DiffApplyMode>, SevoError> calculate_diff(
      ContainerIdx idx, const OpLog& oplog, DiffHistoryCache& cache, const DiffCalcVersionInfo& info,
      const OnNewContainer& on_new_container);
  void finish_this_round();

  Variant& variant() { return v_; }

 private:
  explicit ContainerDiffCalculator(Variant v) : v_(std::move(v)) {}
  Variant v_;
};

class DiffCalculator {
 public:
  enum class RetainMode { Reusable, Once };
  explicit DiffCalculator(RetainMode mode) : retain_mode_(mode) {}

  // Results in no defined order, with the op log's mode for the pair of
  // versions. `cache` is the document's history cache, kept beside its op
  // log and used under the same lock.
  support::Result<std::pair<std::vector<CalcContainerDiff>, DiffApplyMode>, SevoError> calc_diff_internal(
      const OpLog& oplog, DiffHistoryCache& cache, const VersionVector& before,
      const Frontiers& before_frontiers, const VersionVector& after, const Frontiers& after_frontiers,
      const std::function<bool(ContainerIdx)>& container_filter = {});

  // The stored (depth, calculator), made when missing.
  support::Result<std::pair<uint16_t, ContainerDiffCalculator>*, SevoError> calculator_for(ContainerIdx idx,
                                                                                           uint16_t depth);

 private:
  std::unordered_map<ContainerIdx, std::pair<uint16_t, ContainerDiffCalculator>> calculators_;
  RetainMode retain_mode_;
  bool used_ = false;
};

}  // namespace sevo

#pragma once
// The diff calculators of the sequence containers (list, rich text and
// movable list). Each replays the ops of its container into a sequence
// tracker, whose elements carry the ids of the ops that made them and which
// answers the difference between any two versions it has seen.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sevo/containers/movable_list_state.h"
#include "sevo/diff/history_cache.h"
#include "sevo/event/diff.h"
#include "sevo/event/text_diff.h"
#include "sevo/oplog/oplog.h"
#include "sevo/richtext/style_config.h"
#include "sevo/richtext/tracker.h"
#include "support/result.h"

namespace sevo {

struct DiffCalcVersionInfo;
// Registers a child container that a parent's diff brings back; answers its index.
using OnNewContainer = std::function<ContainerIdx(const ContainerID&)>;

// One item of a sequence diff; an insert holds one value or a range of the
// arena's values, the id of its first element and, for a position a
// movable-list move made, the element it shows.
struct SeqDiffItem {
  enum class Kind : uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  size_t len = 0;  // Retain, Delete
  std::optional<SevoValue> value;
  SliceRange range;
  IdFull id;
  std::optional<IdLp> elem;

  size_t insert_len() const { return value ? 1 : range.content_len(); }
};

// Calls visit(version before the op, op) for every op of `container` up to
// `vv`, in causal order, each op cut to the part the walk hands over.
support::Result<std::monostate, SevoError> replay_container_ops(
    ContainerIdx container, const OpLog& oplog, const VersionVector& vv,
    const std::function<support::Result<std::monostate, SevoError>(const VersionVector&, const RichOp&)>& visit);

class ListDiffCalculator {
 public:
  ListDiffCalculator();

  // Keeps the tracker when it already covers `vv`; otherwise starts a new
  // one whose placeholder stands for everything before `vv`.
  void start_tracking(const VersionVector& vv);
  support::Result<std::monostate, SevoError> apply_change(const RichOp& op, const VersionVector* vv);
  // The list diff from `info.before` to `info.after`; always in checkout mode.
  support::Result<ListRaw, SevoError> calculate_diff(ContainerIdx idx, const OpLog& oplog,
                                                     const DiffCalcVersionInfo& info,
                                                     const OnNewContainer& on_new_container);

  // The items of the tracker's diff from `from` to `to`, with the values of
  // placeholder content and move positions read from the op log.
  support::Result<std::vector<SeqDiffItem>, SevoError> items_between(const OpLog& oplog, const VersionVector& from,
                                                                     const VersionVector& to,
                                                                     const OnNewContainer& on_new_container);
  // A tracker holding every op of the container up to `vv`.
  static support::Result<std::unique_ptr<richtext::Tracker>, SevoError> build_full_tracker(ContainerIdx idx,
                                                                                          const OpLog& oplog,
                                                                                          const VersionVector& vv);

  // Whether the op made at `vv` (none: the previous op's version) must wait
  // for a full rebuild instead of going into the tracker.
  bool cannot_place(const VersionVector* vv);

  richtext::Tracker& tracker() { return *tracker_; }
  // Takes a tracker of the whole history (no content behind its placeholder).
  void replace_tracker(std::unique_ptr<richtext::Tracker> t) {
    tracker_ = std::move(t);
    start_.clear();
  }
  // The version the tracker's placeholder stands for.
  const VersionVector& start() const { return start_; }
  // Forces a full rebuild at the next calculate_diff; cleared by start_tracking.
  bool rebuild = false;

 private:
  VersionVector start_;
  std::unique_ptr<richtext::Tracker> tracker_;
};

// One style the rich-text tracker's anchors name by index.
struct StyleEntry {
  InternalString key;
  SevoValue value;
  TextStyleInfoFlag info = 0;
  uint32_t end = 0;
  IdFull id;  // of the style-start op

  richtext::StyleOpRef to_style_op() const;
};

// The two forms of the rich-text calculator.
struct RichtextTracking {
  std::vector<StyleEntry> styles;
  std::unique_ptr<richtext::Tracker> tracker;
  VersionVector start;
};
struct RichtextLinear {
  RichtextStateDiff delta;
  richtext::StyleOpRef pending_style;
  uint32_t pending_end = 0;
};

class RichtextDiffCalculator {
 public:
  RichtextDiffCalculator();

  // Linear mode accumulates a delta op by op; every other mode tracks.
  // Tracking again after the linear mode was chosen is an error.
  support::Result<std::monostate, SevoError> start_tracking(const VersionVector& vv, DiffApplyMode mode);
  support::Result<std::monostate, SevoError> apply_change(const OpLog& oplog, const RichOp& op,
                                                         const VersionVector* vv);
  support::Result<std::pair<RichtextStateDiff, DiffApplyMode>, SevoError> calculate_diff(
      ContainerIdx idx, const OpLog& oplog, const DiffCalcVersionInfo& info);
  void finish_this_round();

  bool rebuild = false;

 private:
  using Tracking = RichtextTracking;
  using Linear = RichtextLinear;
  support::Result<std::monostate, SevoError> apply_linear(const OpLog& oplog, const RichOp& op);

  std::optional<Tracking> tracking_;
  std::optional<Linear> linear_;
};

// Applies one text op to a tracker and its styles.
support::Result<std::monostate, SevoError> apply_richtext_op(const OpLog& oplog, richtext::Tracker& tracker,
                                                             std::vector<StyleEntry>& styles, const RichOp& op);

// A rich-text tracker holding every op of the text container up to `vv`
// (deleted elements keep their places in it).
support::Result<std::unique_ptr<richtext::Tracker>, SevoError> build_full_richtext_tracker(ContainerIdx idx,
                                                                                          const OpLog& oplog,
                                                                                          const VersionVector& vv);

class MovableListCalculator {
 public:
  void start_tracking(const VersionVector& vv, DiffApplyMode mode);
  support::Result<std::monostate, SevoError> apply_change(const OpLog& oplog, DiffHistoryCache& cache,
                                                         const RichOp& op, const VersionVector* vv);
  support::Result<std::pair<MovableListInnerDelta, DiffApplyMode>, SevoError> calculate_diff(
      ContainerIdx idx, const OpLog& oplog, DiffHistoryCache& cache, const DiffCalcVersionInfo& info,
      const OnNewContainer& on_new_container);

  // Rebuilds the tracker and the position map from every op up to `vv`.
  support::Result<std::monostate, SevoError> rebuild_full_tracker(ContainerIdx idx, const OpLog& oplog,
                                                                  DiffHistoryCache& cache, const VersionVector& vv);

 private:
  ListDiffCalculator list_;
  MovableListDiffCalculator elements_;
  // Position id (the move op's id) -> the element the move placed there.
  std::unordered_map<ID, IdLp> pos_to_elem_;
};

}  // namespace sevo

#pragma once
// The per-container diffs that pass from the diff calculation through the
// document state to the subscribers: the internal entry of an import's or a
// checkout's batch, and the event batch a commit, import or checkout yields.
#include <optional>
#include <utility>
#include <vector>

#include "sevo/changes/configure.h"
#include "sevo/changes/container_idx.h"
#include "sevo/common/container_id.h"
#include "sevo/common/internal_string.h"
#include "sevo/event/diff.h"
#include "sevo/versions/frontiers.h"

namespace sevo {

// One container's part of a batch, as the diff calculation reports it and
// the document state applies it. While the state records events it applies
// `diff` and keeps the event form of the change in `event` instead.
struct CalcContainerDiff {
  CalcContainerDiff(ContainerIdx idx, std::optional<StateDiff> diff, bool is_new, DiffApplyMode mode)
      : idx(idx), diff(std::move(diff)), is_new(is_new), mode(mode) {}
  // An entry already in event form: what a commit records, or a
  // container's whole state.
  CalcContainerDiff(ContainerIdx idx, Diff event_form) : idx(idx), event(std::move(event_form)) {}

  ContainerIdx idx;
  // Absent for a container that a parent's diff brings back without changes
  // of its own: only its whole state is to be reported.
  std::optional<StateDiff> diff;
  // The container becomes visible at the target version (a parent's diff
  // announced it), so its whole state is reported, not only the change.
  bool is_new = false;
  DiffApplyMode mode = DiffApplyMode::Checkout;
  std::optional<Diff> event;
};

// One changed container.
struct ContainerDiff {
  ContainerID id;
  Diff diff;
  // Root first: each container on the chain, this one included, with the
  // index under which it sits in its parent.
  std::vector<std::pair<ContainerID, Index>> path;
  ContainerIdx idx;
  bool is_unknown = false;
};

// The event batch of one commit, import or checkout (or of a run of them
// with one origin and trigger): the containers in order of their paths,
// shorter paths first.
struct DocDiff {
  InternalString origin;
  Frontiers from;
  Frontiers to;
  std::vector<ContainerDiff> diff;
  EventTriggerKind by = EventTriggerKind::kLocal;
};

}  // namespace sevo

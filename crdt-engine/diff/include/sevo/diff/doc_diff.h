#pragma once
// The event batch of one commit, import or checkout and the delivery value
// subscribers receive.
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

struct DocDiff {
  InternalString origin;
  Frontiers from;
  Frontiers to;
  std::vector<ContainerDiff> diff;
  EventTriggerKind by = EventTriggerKind::kLocal;
};

// One delivery; borrows from the document diff being delivered and lives
// only for the callback's call.
struct DiffEvent {
  std::optional<ContainerID> current_target;  // none for root subscribers
  std::vector<const ContainerDiff*> events;
  const DocDiff* event_meta = nullptr;
};

}  // namespace sevo

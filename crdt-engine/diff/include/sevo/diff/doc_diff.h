#pragma once
// The delivery value subscribers receive; the event batch it borrows from
// is one of the event types.
#include <optional>
#include <utility>
#include <vector>

#include "sevo/changes/configure.h"
#include "sevo/changes/container_idx.h"
#include "sevo/common/container_id.h"
#include "sevo/common/internal_string.h"
#include "sevo/event/container_diff.h"
#include "sevo/versions/frontiers.h"

namespace sevo {

// One delivery; borrows from the document diff being delivered and lives
// only for the callback's call.
struct DiffEvent {
  std::optional<ContainerID> current_target;  // none for root subscribers
  std::vector<const ContainerDiff*> events;
  const DocDiff* event_meta = nullptr;
};

}  // namespace sevo

#include "sevo/handlers/diff_apply.h"

#include "sevo/common/mergeable_marker.h"

namespace sevo {

void record_remap(ContainerRemap& remap, const ContainerID& old_id, const ContainerID& new_id) {
  if (old_id == new_id) return;
  remap.insert_or_assign(old_id, new_id);
}

ContainerID follow_remap(const ContainerRemap& remap, ContainerID id) {
  // A table holds each old id once; more steps than entries means a cycle.
  for (size_t steps = 0; steps <= remap.size(); ++steps) {
    auto it = remap.find(id);
    if (it == remap.end()) break;
    id = it->second;
  }
  return id;
}

void resolve_tree_node(TreeID& node, const ContainerRemap& remap) {
  if (remap.empty()) return;
  ContainerID id = follow_remap(remap, ContainerID::normal(node.peer, node.counter, ContainerType::Map));
  if (id.is_normal()) node = TreeID{id.peer(), id.counter()};
}

support::Result<void, SevoError> map_child_for_diff(const MapHandler& map, std::string_view key,
                                                    const ContainerID& old_child, ContainerRemap& remap) {
  ContainerType kind = old_child.container_type();
  if (old_child.is_mergeable()) {
    ContainerID parent = map.id();
    ContainerID new_id = ContainerID::new_mergeable(parent, key, kind);
    auto r = map.insert_always(key, mergeable_marker(parent, key, kind));
    if (!r) return r;
    record_remap(remap, old_child, new_id);
    return {};
  }
  auto child = Handler::new_detached(kind);
  if (!child) return support::propagate(std::move(child));
  auto inserted = map.insert_container(key, *child);
  if (!inserted) return support::propagate(std::move(inserted));
  record_remap(remap, old_child, inserted->id());
  return {};
}

}  // namespace sevo

#include "sevo/diff/observer.h"

#include <map>

namespace sevo {

Observer::Observer(const SharedArena& arena) : arena_(arena.share()) {}

Subscription Observer::subscribe_root(Callback callback) {
  auto [sub, activate] = set_.insert(Key{}, std::move(callback));
  activate.activate();
  return std::move(sub);
}

Subscription Observer::subscribe(const ContainerID& id, Callback callback) {
  ContainerIdx idx = arena_.register_container(id);
  auto [sub, activate] = set_.insert(Key{idx.raw()}, std::move(callback));
  activate.activate();
  return std::move(sub);
}

void Observer::emit(DocDiff diff) {
  if (!try_emit(diff)) return;
  for (;;) {
    std::optional<DocDiff> next;
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->items.empty()) return;
      next.emplace(std::move(queue_->items.front()));
      queue_->items.pop_front();
    }
    (void)try_emit(*next);
  }
}

bool Observer::try_emit(DocDiff& diff) {
  if (set_.is_delivering_on_current_thread()) {
    std::lock_guard lock(queue_->mutex);
    queue_->items.push_back(std::move(diff));
    return false;
  }
  // Each subscribed container with the diffs of itself and its descendants,
  // in the document diff's order.
  std::map<uint32_t, std::vector<const ContainerDiff*>> targets;
  for (const ContainerDiff& cd : diff.diff) {
    std::optional<ContainerIdx> at = cd.idx;
    // A parent chain longer than the number of containers is a cycle.
    size_t steps = arena_.container_count() + 1;
    while (at && steps-- > 0) {
      if (set_.has_entry(Key{at->raw()})) targets[at->raw()].push_back(&cd);
      at = arena_.get_parent(*at);
    }
  }
  for (auto& [raw, events] : targets) {
    std::optional<ContainerID> id = arena_.get_container_id(ContainerIdx::from_raw(raw));
    DiffEvent event{id, events, &diff};
    (void)set_.retain(Key{raw}, [&event](Callback& cb) {
      cb(event);
      return true;
    });
  }
  DiffEvent root{std::nullopt, {}, &diff};
  root.events.reserve(diff.diff.size());
  for (const ContainerDiff& cd : diff.diff) root.events.push_back(&cd);
  (void)set_.retain(Key{}, [&root](Callback& cb) {
    cb(root);
    return true;
  });
  return true;
}

}  // namespace sevo

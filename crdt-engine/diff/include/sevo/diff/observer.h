#pragma once
// The document's subscribers: root subscribers see every change, container
// subscribers the changes of one container and everything nested in it.
//
// A document diff emitted while the calling thread is delivering (a
// callback that commits or imports) is queued and delivered after the
// delivery under way, oldest first, by the outermost emit. This also keeps
// a diff emitted from a container callback from reaching root subscribers
// before the diff being delivered.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "sevo/changes/arena.h"
#include "sevo/diff/doc_diff.h"
#include "sevo/diff/subscriber_set.h"

namespace sevo {

class Observer {
 public:
  using Callback = std::function<void(const DiffEvent&)>;

  explicit Observer(const SharedArena& arena);

  // Active at once.
  Subscription subscribe_root(Callback callback);
  Subscription subscribe(const ContainerID& id, Callback callback);

  void emit(DocDiff diff);
  // One delivery attempt; false when the diff was queued.
  bool try_emit(DocDiff& diff);

 private:
  // Absent key: root subscribers.
  using Key = std::optional<uint32_t>;
  SubscriberSet<Key, Callback> set_;
  struct Queue {
    std::mutex mutex;
    std::deque<DocDiff> items;
  };
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  SharedArena arena_;
};

}  // namespace sevo

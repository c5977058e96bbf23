#pragma once
// Callbacks grouped by an emitter key, shared by several threads.
//
// Callbacks never run with a lock of the set held, so a callback may
// subscribe, unsubscribe or emit again. While a key is being delivered its
// entry holds the delivering thread's id; the subscriber map is kept by that
// thread until the delivery ends.
//
// Delivery rules of the queued set:
//   * payloads are delivered in the order they were queued;
//   * an emit from inside a callback of the same set only queues, and the
//     outermost emit on that thread drains the queue;
//   * a thread that is delivering never waits for another thread's delivery
//     (it queues instead), so two threads delivering to each other's keys
//     cannot wait on each other forever.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace sevo {

enum class SubscriptionError : uint8_t {
  // The calling thread is delivering this key already, or is delivering
  // another key of the set while a different thread holds this one.
  CannotEmitEventDueToRecursiveCall,
};

// The cell between a subscriber and its handle: holds the one-shot
// unsubscribe action. Only the subscriber entry owns it.
struct InnerSubscription {
  std::mutex mutex;
  std::function<void()> unsubscribe;
};

// The caller's handle; destroying it unsubscribes.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::weak_ptr<InnerSubscription> inner) : inner_(std::move(inner)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& o) noexcept : inner_(std::move(o.inner_)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      unsubscribe();
      inner_ = std::move(o.inner_);
    }
    return *this;
  }
  ~Subscription() { unsubscribe(); }

  // The subscriber stays registered; this handle no longer unsubscribes.
  void detach() && {
    std::function<void()> action = take_action();
    inner_.reset();
  }
  // Unsubscribes now (same as destruction).
  void unsubscribe() {
    std::function<void()> action = take_action();
    inner_.reset();
    if (action) action();
  }

 private:
  std::function<void()> take_action() {
    std::shared_ptr<InnerSubscription> cell = inner_.lock();
    if (!cell) return {};
    std::lock_guard lock(cell->mutex);
    return std::exchange(cell->unsubscribe, nullptr);
  }
  std::weak_ptr<InnerSubscription> inner_;
};

// Sets a new subscriber active.
class ActivationHandle {
 public:
  explicit ActivationHandle(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void activate() const { flag_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

template <class Key, class Callback>
class SubscriberSet {
  struct Subscriber {
    std::shared_ptr<std::atomic<bool>> active;
    Callback callback;
    std::shared_ptr<InnerSubscription> inner;
  };
  using Map = std::map<uint64_t, Subscriber>;
  using Entry = std::variant<Map, std::thread::id>;

  struct State {
    std::mutex mutex;
    std::condition_variable delivered;
    std::map<Key, Entry> subscribers;
    // Subscriptions that ended while their key was being delivered.
    std::set<std::pair<Key, uint64_t>> dropped;
    // Subscribers added while their key was being delivered; they join the
    // key's map when that delivery ends and are not called by it.
    std::map<Key, Map> added_during;
    // Number of keys each thread is delivering at the moment.
    std::map<std::thread::id, size_t> delivering;
    uint64_t next_id = 0;
  };

 public:
  SubscriberSet() : s_(std::make_shared<State>()) {}

  // Registers an inactive subscriber; the caller activates it.
  std::pair<Subscription, ActivationHandle> insert(const Key& key, Callback callback) {
    auto active = std::make_shared<std::atomic<bool>>(false);
    auto cell = std::make_shared<InnerSubscription>();
    Subscription handle{std::weak_ptr<InnerSubscription>(cell)};
    std::lock_guard lock(s_->mutex);
    uint64_t id = s_->next_id++;
    std::weak_ptr<State> weak = s_;
    {
      std::lock_guard cell_lock(cell->mutex);
      cell->unsubscribe = [weak, key, id] { remove_subscriber(weak, key, id); };
    }
    Subscriber sub{active, std::move(callback), std::move(cell)};
    auto it = s_->subscribers.find(key);
    if (it == s_->subscribers.end()) it = s_->subscribers.emplace(key, Map{}).first;
    if (Map* map = std::get_if<Map>(&it->second)) {
      map->emplace(id, std::move(sub));
    } else {
      s_->added_during[key].emplace(id, std::move(sub));
    }
    return {std::move(handle), ActivationHandle(std::move(active))};
  }

  // Runs `f` over the key's active subscribers in order of subscription;
  // `f` answers whether to keep the subscriber.
  template <class F>
  std::variant<std::monostate, SubscriptionError> retain(const Key& key, F&& f) {
    const std::thread::id me = std::this_thread::get_id();
    Map taken;
    {
      std::unique_lock lock(s_->mutex);
      for (;;) {
        auto it = s_->subscribers.find(key);
        if (it == s_->subscribers.end()) return std::monostate{};
        if (Map* map = std::get_if<Map>(&it->second)) {
          taken = std::move(*map);
          it->second = me;
          ++s_->delivering[me];
          break;
        }
        const std::thread::id owner = std::get<std::thread::id>(it->second);
        // Waiting while delivering could wait forever on a thread that waits
        // for us; refuse instead.
        if (owner == me || s_->delivering.count(me) != 0) return SubscriptionError::CannotEmitEventDueToRecursiveCall;
        s_->delivered.wait(lock);
      }
    }
    for (auto it = taken.begin(); it != taken.end();) {
      if (!it->second.active->load()) {
        ++it;
        continue;
      }
      if (f(it->second.callback)) {
        ++it;
      } else {
        it = taken.erase(it);
      }
    }
    std::vector<Subscriber> ended;
    {
      std::lock_guard lock(s_->mutex);
      auto it = s_->subscribers.find(key);
      if (auto added = s_->added_during.find(key); added != s_->added_during.end()) {
        taken.merge(added->second);
        s_->added_during.erase(added);
      }
      for (auto d = s_->dropped.begin(); d != s_->dropped.end();) {
        if (d->first == key) {
          if (auto node = taken.extract(d->second)) ended.push_back(std::move(node.mapped()));
          d = s_->dropped.erase(d);
        } else {
          ++d;
        }
      }
      it->second = std::move(taken);
      if (--s_->delivering[me] == 0) s_->delivering.erase(me);
    }
    s_->delivered.notify_all();
    return std::monostate{};
  }

  bool is_emitting_on_current_thread(const Key& key) const {
    std::lock_guard lock(s_->mutex);
    auto it = s_->subscribers.find(key);
    if (it == s_->subscribers.end()) return false;
    const auto* owner = std::get_if<std::thread::id>(&it->second);
    return owner != nullptr && *owner == std::this_thread::get_id();
  }
  // Whether the calling thread is delivering any key of this set.
  bool is_delivering_on_current_thread() const {
    std::lock_guard lock(s_->mutex);
    return s_->delivering.count(std::this_thread::get_id()) != 0;
  }
  // Whether the key has an entry: subscribers, or a delivery under way.
  bool has_entry(const Key& key) const {
    std::lock_guard lock(s_->mutex);
    return s_->subscribers.count(key) != 0;
  }
  bool is_empty() const {
    std::lock_guard lock(s_->mutex);
    return s_->subscribers.empty();
  }

 private:
  static void remove_subscriber(const std::weak_ptr<State>& weak, const Key& key, uint64_t id) {
    std::shared_ptr<State> s = weak.lock();
    if (!s) return;
    std::optional<Subscriber> ended;  // destroyed after the lock is released
    std::lock_guard lock(s->mutex);
    auto it = s->subscribers.find(key);
    if (it == s->subscribers.end()) return;
    if (Map* map = std::get_if<Map>(&it->second)) {
      if (auto node = map->extract(id)) ended.emplace(std::move(node.mapped()));
      if (map->empty()) s->subscribers.erase(it);
      return;
    }
    auto added = s->added_during.find(key);
    if (added != s->added_during.end()) {
      if (auto node = added->second.extract(id)) {
        ended.emplace(std::move(node.mapped()));
        return;
      }
    }
    s->dropped.emplace(key, id);
  }

  std::shared_ptr<State> s_;
};

// A subscriber set with a queue of payloads: a payload emitted from inside
// one of the set's callbacks, or while the calling thread delivers another
// key, is delivered after the current delivery, oldest first.
template <class Key, class Payload>
class SubscriberSetWithQueue {
 public:
  // Answers whether to keep the subscriber.
  using Callback = std::function<bool(const Payload&)>;

  std::pair<Subscription, ActivationHandle> insert(const Key& key, Callback callback) {
    return set_.insert(key, std::move(callback));
  }
  bool is_empty() const { return set_.is_empty(); }

  void emit(const Key& key, Payload payload) {
    if (set_.is_delivering_on_current_thread()) {
      std::lock_guard lock(queue_->mutex);
      queue_->items.emplace_back(key, std::move(payload));
      return;
    }
    deliver(key, payload);
    for (;;) {
      std::optional<std::pair<Key, Payload>> next;
      {
        std::lock_guard lock(queue_->mutex);
        if (queue_->items.empty()) return;
        next.emplace(std::move(queue_->items.front()));
        queue_->items.pop_front();
      }
      deliver(next->first, next->second);
    }
  }

 private:
  void deliver(const Key& key, const Payload& payload) {
    // Cannot fail: this thread delivers no key of the set at this point.
    (void)set_.retain(key, [&payload](Callback& cb) { return cb(payload); });
  }

  struct Queue {
    std::mutex mutex;
    std::deque<std::pair<Key, Payload>> items;
  };
  SubscriberSet<Key, Callback> set_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace sevo

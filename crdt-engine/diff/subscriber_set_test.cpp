#include "sevo/diff/subscriber_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace sevo {
namespace {

using Log = std::vector<std::string>;

// How one subscriber of the queued set reacts to a payload.
struct Reaction {
  std::map<int, std::vector<int>> emits;  // payload -> payloads emitted from the callback
  int remove_on = -1;                     // answers remove for this payload
};

struct QueueCase {
  std::string name;
  std::vector<Reaction> subscribers;
  int first;
  Log expected;
};

TEST(SubscriberSetWithQueueTest, NestedEmitsAreDeliveredInQueuedOrder) {
  const std::vector<QueueCase> cases = {
      {"no subscribers", {}, 1, {}},
      {"one subscriber, one payload", {{}}, 1, {"s0:1"}},
      {"nested emits wait for every callback of the current payload",
       {{{{1, {2, 3}}}, -1}, {}},
       1,
       {"s0:1", "s1:1", "s0:2", "s1:2", "s0:3", "s1:3"}},
      {"emits from two subscribers keep queued order",
       {{{{1, {2}}}, -1}, {{{1, {3}}, {2, {4}}}, -1}},
       1,
       {"s0:1", "s1:1", "s0:2", "s1:2", "s0:3", "s1:3", "s0:4", "s1:4"}},
      {"a chain of emits ends when the callbacks stop emitting",
       {{{{1, {2}}, {2, {3}}, {3, {4}}}, -1}},
       1,
       {"s0:1", "s0:2", "s0:3", "s0:4"}},
      {"remove answer ends the subscriber at once",
       {{{{1, {2}}}, 1}, {}},
       1,
       {"s0:1", "s1:1", "s1:2"}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    SubscriberSetWithQueue<int, int> set;
    Log log;
    std::vector<Subscription> subs;
    for (size_t i = 0; i < c.subscribers.size(); ++i) {
      const Reaction& r = c.subscribers[i];
      auto [sub, activate] = set.insert(0, [&set, &log, &r, i](const int& p) {
        log.push_back("s" + std::to_string(i) + ":" + std::to_string(p));
        if (auto it = r.emits.find(p); it != r.emits.end()) {
          for (int next : it->second) set.emit(0, next);
        }
        return p != r.remove_on;
      });
      activate.activate();
      subs.push_back(std::move(sub));
    }
    set.emit(0, c.first);
    EXPECT_EQ(log, c.expected);
  }
}

using Set = SubscriberSet<int, std::function<void()>>;

Subscription subscribe(Set& set, int key, std::function<void()> cb) {
  auto [sub, activate] = set.insert(key, std::move(cb));
  activate.activate();
  return std::move(sub);
}

bool deliver(Set& set, int key) {
  auto r = set.retain(key, [](std::function<void()>& cb) {
    cb();
    return true;
  });
  return std::holds_alternative<std::monostate>(r);
}

TEST(SubscriberSetTest, ChangesDuringADelivery) {
  Set set;
  Log log;
  Subscription later;
  Subscription added;
  bool added_once = false;
  Subscription other_key = subscribe(set, 2, [&] { log.push_back("k2"); });
  Subscription first = subscribe(set, 1, [&] {
    log.push_back("first");
    later.unsubscribe();      // a later subscriber of the same key
    other_key.unsubscribe();  // another key: removed at once
    if (!added_once) added = subscribe(set, 1, [&] { log.push_back("added"); });
    added_once = true;
  });
  later = subscribe(set, 1, [&] { log.push_back("later"); });
  Subscription inactive;
  {
    auto [sub, activate] = set.insert(1, [&] { log.push_back("inactive"); });
    inactive = std::move(sub);
  }

  ASSERT_TRUE(deliver(set, 1));
  // The later subscriber still runs in this delivery; the one added during it does not.
  EXPECT_EQ(log, (Log{"first", "later"}));
  log.clear();
  ASSERT_TRUE(deliver(set, 1));
  EXPECT_EQ(log, (Log{"first", "added"}));
  log.clear();
  ASSERT_TRUE(deliver(set, 2));
  EXPECT_TRUE(log.empty());
}

TEST(SubscriberSetTest, RecursiveRetainIsRefused) {
  Set set;
  bool nested_ok = true;
  Subscription s = subscribe(set, 1, [&] { nested_ok = deliver(set, 1); });
  EXPECT_FALSE(set.is_emitting_on_current_thread(1));
  ASSERT_TRUE(deliver(set, 1));
  EXPECT_FALSE(nested_ok);
  EXPECT_TRUE(deliver(set, 7));  // no entry: nothing called, success
}

TEST(SubscriberSetTest, HandleLifetimes) {
  Set set;
  int calls = 0;
  {
    Subscription s = subscribe(set, 1, [&] { ++calls; });
    std::move(s).detach();
  }
  ASSERT_TRUE(deliver(set, 1));
  EXPECT_EQ(calls, 1);

  // Removed by its answer: the key keeps an empty map, the handle is inert.
  SubscriberSet<int, int> counted;
  auto [sub, activate] = counted.insert(3, 0);
  activate.activate();
  ASSERT_TRUE(std::holds_alternative<std::monostate>(counted.retain(3, [](int&) { return false; })));
  EXPECT_FALSE(counted.is_empty());
  sub.unsubscribe();
  EXPECT_FALSE(counted.is_empty());

  // A handle that outlives its set does nothing.
  Subscription orphan;
  {
    Set gone;
    orphan = subscribe(gone, 1, [] {});
  }
  orphan.unsubscribe();

  // The last unsubscribe removes the key.
  Set single;
  Subscription only = subscribe(single, 4, [] {});
  EXPECT_FALSE(single.is_empty());
  only.unsubscribe();
  EXPECT_TRUE(single.is_empty());
}

// Two threads each deliver one key whose callback emits on the other key.
// A thread that is delivering queues rather than waits, so neither can wait
// for the other forever; every payload is still delivered exactly once.
TEST(SubscriberSetWithQueueTest, TwoThreadsDeliveringToEachOthersKeys) {
  constexpr int kRounds = 200;
  SubscriberSetWithQueue<int, int> set;
  std::atomic<int> delivered[2] = {0, 0};
  std::atomic<int> inside[2] = {0, 0};
  std::atomic<bool> overlap{false};
  std::vector<Subscription> subs;
  for (int key = 0; key < 2; ++key) {
    auto [sub, activate] = set.insert(key, [&, key](const int& depth) {
      if (inside[key].fetch_add(1) != 0) overlap = true;
      delivered[key].fetch_add(1);
      if (depth == 0) {
        std::this_thread::yield();
        set.emit(1 - key, 1);
      }
      inside[key].fetch_sub(1);
      return true;
    });
    activate.activate();
    subs.push_back(std::move(sub));
  }
  std::barrier sync(2);
  auto run = [&](int key) {
    for (int i = 0; i < kRounds; ++i) {
      sync.arrive_and_wait();
      set.emit(key, 0);
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(delivered[0].load(), 2 * kRounds);
  EXPECT_EQ(delivered[1].load(), 2 * kRounds);
  EXPECT_FALSE(overlap.load()) << "deliveries on one key ran at the same time";
}

}  // namespace
}  // namespace sevo

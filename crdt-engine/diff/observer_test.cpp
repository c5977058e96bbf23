#include "sevo/diff/observer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>
#include <string>
#include <vector>

namespace sevo {
namespace {

// root map "r" > map a > list b > text c; a second root "s".
struct Fixture {
  SharedArena arena;
  ContainerID r = ContainerID::root("r", ContainerType::Map);
  ContainerID s = ContainerID::root("s", ContainerType::Map);
  ContainerID a = ContainerID::normal(1, 0, ContainerType::Map);
  ContainerID b = ContainerID::normal(1, 1, ContainerType::List);
  ContainerID c = ContainerID::normal(1, 2, ContainerType::Text);
  Observer observer{arena};

  Fixture() {
    for (const auto& [child, parent] : {std::pair{a, r}, std::pair{b, a}, std::pair{c, b}}) {
      arena.set_parent(arena.register_container(child), arena.register_container(parent));
    }
    arena.register_container(s);
  }
  ContainerDiff change(const ContainerID& id) {
    return ContainerDiff{id, Diff(CounterDiff{1}), {}, arena.register_container(id), false};
  }
  DocDiff doc(std::vector<ContainerID> ids, std::string origin = "") {
    DocDiff d;
    d.origin = InternalString(origin);
    for (const auto& id : ids) d.diff.push_back(change(id));
    return d;
  }
};

std::string describe(const DiffEvent& e) {
  std::string out = e.current_target ? e.current_target->to_string() : "root";
  out += " [" + std::string(e.event_meta->origin.as_str()) + "]";
  for (const ContainerDiff* cd : e.events) out += " " + cd->id.to_string();
  return out;
}

TEST(ObserverTest, DeliversToEachSubscribedAncestorThenRoot) {
  Fixture f;
  std::vector<std::string> log;
  auto record = [&log](const DiffEvent& e) { log.push_back(describe(e)); };
  Subscription root = f.observer.subscribe_root(record);
  Subscription on_r = f.observer.subscribe(f.r, record);
  Subscription on_b = f.observer.subscribe(f.b, record);
  Subscription on_s = f.observer.subscribe(f.s, record);

  f.observer.emit(f.doc({f.c, f.a}, "x"));
  const std::string r = f.r.to_string(), a = f.a.to_string(), b = f.b.to_string(), c = f.c.to_string();
  // a has no subscribers and is not served; container order is free, root comes last.
  ASSERT_EQ(log.size(), 3u);
  std::vector<std::string> containers(log.begin(), log.end() - 1);
  std::sort(containers.begin(), containers.end());
  std::vector<std::string> expected = {r + " [x] " + c + " " + a, b + " [x] " + c};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(containers, expected);
  EXPECT_EQ(log.back(), "root [x] " + c + " " + a);

  log.clear();
  f.observer.emit(f.doc({}, "empty"));
  EXPECT_EQ(log, (std::vector<std::string>{"root [empty]"}));
}

// Each case: which subscriber emits a new document diff from its callback
// while the first one is delivered.
TEST(ObserverTest, DiffsEmittedFromCallbacksFollowTheDeliveryUnderWay) {
  struct Case {
    std::string name;
    bool from_container;  // else from the root callback
  };
  for (const Case& cs : {Case{"root callback commits", false}, Case{"container callback commits", true}}) {
    SCOPED_TRACE(cs.name);
    Fixture f;
    std::vector<std::string> log;
    int emitted = 0;
    auto maybe_emit = [&] {
      // Two nested diffs, each touching only the second root.
      if (emitted < 2) {
        ++emitted;
        f.observer.emit(f.doc({f.s}, "n" + std::to_string(emitted)));
      }
    };
    Subscription root1 = f.observer.subscribe_root([&](const DiffEvent& e) {
      log.push_back("root1 " + std::string(e.event_meta->origin.as_str()));
      if (!cs.from_container && e.event_meta->origin.as_str() == "outer") {
        maybe_emit();
        maybe_emit();
      }
    });
    Subscription root2 = f.observer.subscribe_root(
        [&](const DiffEvent& e) { log.push_back("root2 " + std::string(e.event_meta->origin.as_str())); });
    Subscription on_r = f.observer.subscribe(f.r, [&](const DiffEvent& e) {
      log.push_back("r " + std::string(e.event_meta->origin.as_str()));
      if (cs.from_container) {
        maybe_emit();
        maybe_emit();
      }
    });
    Subscription on_s = f.observer.subscribe(
        f.s, [&](const DiffEvent& e) { log.push_back("s " + std::string(e.event_meta->origin.as_str())); });

    f.observer.emit(f.doc({f.a}, "outer"));
    // The outer diff reaches every subscriber first, then the nested ones, oldest first.
    std::vector<std::string> expected = {"r outer", "root1 outer", "root2 outer"};
    for (const char* n : {"n1", "n2"}) {
      expected.push_back(std::string("s ") + n);
      expected.push_back(std::string("root1 ") + n);
      expected.push_back(std::string("root2 ") + n);
    }
    EXPECT_EQ(log, expected);
  }
}

TEST(ObserverTest, SubscriptionBeforeTheContainerExistsAndUnsubscribeInsideCallback) {
  Fixture f;
  ContainerID late = ContainerID::root("late", ContainerType::List);
  int calls = 0;
  Subscription sub;
  sub = f.observer.subscribe(late, [&](const DiffEvent&) {
    ++calls;
    sub.unsubscribe();
  });
  f.observer.emit(f.doc({late}));
  f.observer.emit(f.doc({late}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Two threads deliver at once; each container callback emits a follow-up
// diff touching the other thread's container. A delivering thread queues
// instead of waiting, so neither waits for the other forever, and every
// diff reaches its subscribers exactly once.
TEST(ObserverTest, TwoThreadsDeliveringEachOthersFollowUps) {
  constexpr int kRounds = 100;
  Fixture f;
  const ContainerID ids[2] = {f.r, f.s};
  std::atomic<int> seen[2] = {0, 0};
  std::atomic<int> root_seen{0};
  std::vector<Subscription> subs;
  for (int i = 0; i < 2; ++i) {
    subs.push_back(f.observer.subscribe(ids[i], [&, i](const DiffEvent& e) {
      seen[i].fetch_add(1);
      if (e.event_meta->origin.as_str() == "first") f.observer.emit(f.doc({ids[1 - i]}, "follow-up"));
    }));
  }
  subs.push_back(f.observer.subscribe_root([&](const DiffEvent&) { root_seen.fetch_add(1); }));
  std::barrier sync(2);
  auto run = [&](int i) {
    for (int k = 0; k < kRounds; ++k) {
      sync.arrive_and_wait();
      f.observer.emit(f.doc({ids[i]}, "first"));
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0].load(), 2 * kRounds);
  EXPECT_EQ(seen[1].load(), 2 * kRounds);
  EXPECT_EQ(root_seen.load(), 4 * kRounds);
}

}  // namespace
}  // namespace sevo

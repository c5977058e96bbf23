#include "morva/app/model/sync_startup_barrier.h"

#include <gtest/gtest.h>

#include "morva/app/runtime/scheduler.h"

namespace morva::app::model {
namespace {

using namespace std::chrono_literals;
using runtime::Task;

struct Fixture {
  runtime::VirtualScheduler scheduler;
  SyncStartupBarrier barrier;
  int starts = 0;
  bool answer = true;

  // A start that takes 100 ms.
  std::function<Task<bool>()> start() {
    return [this]() -> Task<bool> {
      ++starts;
      co_await runtime::sleep_for(scheduler, 100ms);
      co_return answer;
    };
  }
  // Runs the barrier detached and records the answer.
  void request(std::optional<bool>& out) {
    runtime::spawn([](Fixture& f, std::optional<bool>& out) -> Task<void> {
      out = co_await f.barrier.run(f.start());
    }(*this, out));
  }
};

TEST(SyncStartupBarrier, ConcurrentRequestsShareOneStart) {
  Fixture f;
  std::optional<bool> first, second;
  f.request(first);
  f.scheduler.advance(50ms);
  f.request(second);
  EXPECT_FALSE(f.barrier.idle());
  f.scheduler.advance(100ms);
  EXPECT_EQ(f.starts, 1);
  EXPECT_EQ(first, true);
  EXPECT_EQ(second, true);
  EXPECT_TRUE(f.barrier.idle());

  // A false answer clears the attempt too; the next request starts afresh.
  f.answer = false;
  std::optional<bool> third, fourth;
  f.request(third);
  f.scheduler.advance(200ms);
  f.request(fourth);
  f.scheduler.advance(200ms);
  EXPECT_EQ(f.starts, 3);
  EXPECT_EQ(third, false);
  EXPECT_EQ(fourth, false);
}

TEST(SyncStartupBarrier, WaitingForAStartInFlight) {
  Fixture f;
  bool waited = false;
  auto wait = [](Fixture& f, bool& done) -> Task<void> {
    co_await f.barrier.wait_for_attempt_in_flight();
    done = true;
  };
  runtime::spawn(wait(f, waited));
  EXPECT_TRUE(waited) << "idle: returns at once";

  std::optional<bool> answer;
  f.request(answer);
  waited = false;
  runtime::spawn(wait(f, waited));
  EXPECT_FALSE(waited);
  f.scheduler.advance(100ms);
  EXPECT_TRUE(waited);
  EXPECT_EQ(answer, true);
  EXPECT_TRUE(f.barrier.idle());
}

}  // namespace
}  // namespace morva::app::model

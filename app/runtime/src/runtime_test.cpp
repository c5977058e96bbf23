// The task machinery on a virtual clock, and the Qt scheduler on a real
// event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "morva/app/runtime/qt_scheduler.h"
#include "morva/app/runtime/tails.h"

namespace morva::app::runtime {
namespace {

using namespace std::chrono_literals;

// A gate a test opens by hand: tasks awaiting it stay suspended until then.
struct Gate {
  std::shared_ptr<SharedState<Unit>> state = std::make_shared<SharedState<Unit>>();
  Shared<void> wait() const { return Shared<void>(state); }
  void open() {
    if (!state->done()) state->complete(Unit{});
  }
};

Task<int> step(std::vector<std::string>* log, std::string name, Shared<void> gate, int v) {
  log->push_back(name + "+");
  co_await gate;
  log->push_back(name + "-");
  co_return v;
}

TEST(SerialTailTest, OperationsRunOneAfterAnotherInEnqueueOrder) {
  std::vector<std::string> log;
  Gate a, b;
  SerialTail<int> tail;
  auto first = tail.enqueue([&] { return step(&log, "a", a.wait(), 1); });
  auto second = tail.enqueue([&] { return step(&log, "b", b.wait(), 2); });
  EXPECT_EQ(tail.generation(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a+"})) << "b must not start while a runs";
  b.open();
  EXPECT_EQ(log, (std::vector<std::string>{"a+"}));
  a.open();
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-"}));
  EXPECT_TRUE(first.done() && second.done());
  EXPECT_EQ(second.state()->value(), 2);
  EXPECT_TRUE(tail.idle());
}

Task<void> await_within(Scheduler& s, Shared<void> task, std::chrono::milliseconds limit, int* outcome) {
  auto r = co_await within(s, std::move(task), limit);
  *outcome = r ? 1 : 2;
}

TEST(TimeLimitTest, AnswersAtTheLimitWhenTheTaskHangsAndAtOnceWhenItEnds) {
  struct Case {
    std::chrono::milliseconds open_after;  // 0: never
    std::chrono::milliseconds limit;
    int expected;  // 1 finished, 2 timed out
  };
  for (const Case& c : {Case{0ms, 500ms, 2}, Case{100ms, 500ms, 1}, Case{900ms, 500ms, 2}}) {
    VirtualScheduler s;
    Gate g;
    int outcome = 0;
    spawn(await_within(s, g.wait(), c.limit, &outcome));
    if (c.open_after.count() > 0) s.post_after(c.open_after, [&] { g.open(); });
    s.advance(c.limit - 1ms);
    if (c.open_after >= c.limit || c.open_after.count() == 0) {
      EXPECT_EQ(outcome, 0);
    }
    s.advance(1000ms);
    EXPECT_EQ(outcome, c.expected) << c.open_after.count() << " " << c.limit.count();
    g.open();  // lets the watcher end
  }
}

TEST(DebouncerTest, ANewScheduleReplacesThePendingRun) {
  VirtualScheduler s;
  Debouncer d(s);
  std::vector<int> runs;
  d.schedule(700ms, [&] { runs.push_back(1); });
  s.advance(500ms);
  d.schedule(700ms, [&] { runs.push_back(2); });
  s.advance(600ms);
  EXPECT_TRUE(runs.empty()) << "the restart must push the run back";
  s.advance(100ms);
  EXPECT_EQ(runs, std::vector<int>{2});
  d.schedule(80ms, [&] { runs.push_back(3); });
  d.cancel();
  s.advance(1s);
  EXPECT_EQ(runs, std::vector<int>{2});
}

TEST(QtSchedulerTest, RunsPostedWorkAndTimersOnTheEventLoopAndHonoursCancel) {
  int argc = 1;
  char name[] = "runtime_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QtScheduler s(&app);
  std::vector<int> order;
  s.post([&] { order.push_back(1); });
  auto dropped = s.post_after(10ms, [&] { order.push_back(99); });
  s.cancel_timer(dropped);
  s.post_after(30ms, [&] {
    order.push_back(3);
    app.quit();
  });
  s.post_after(5ms, [&] { order.push_back(2); });
  app.exec();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace morva::app::runtime

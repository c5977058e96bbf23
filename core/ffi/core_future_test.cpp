#include "morva/ffi/core_future.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "morva/ffi/entry_support.h"
#include "morva/storage/async_mutex.h"
#include "morva/ffi/log.h"

namespace morva::ffi {
namespace {

// Wakes whoever waits on it when set; a body waiting on it suspends.
class ManualEvent {
 public:
  void set() {
    Waker w;
    {
      std::lock_guard<std::mutex> g(mu_);
      set_ = true;
      w = std::move(waiter_);
    }
    w.wake();
  }
  auto wait() {
    struct Awaiter {
      ManualEvent* e;
      bool await_ready() {
        std::lock_guard<std::mutex> g(e->mu_);
        return e->set_;
      }
      bool await_suspend(std::coroutine_handle<> h) {
        PollContext& ctx = PollContext::current();
        std::lock_guard<std::mutex> g(e->mu_);
        if (e->set_) return false;
        e->waiter_ = ctx.waker();
        ctx.suspend_at(h);
        return true;
      }
      void await_resume() {}
    };
    return Awaiter{this};
  }

 private:
  std::mutex mu_;
  bool set_ = false;
  Waker waiter_;
};

// What a continuation heard.
struct Heard {
  std::mutex mu;
  std::vector<int8_t> polls;
  void add(int8_t p) {
    std::lock_guard<std::mutex> g(mu);
    polls.push_back(p);
  }
  std::vector<int8_t> take() {
    std::lock_guard<std::mutex> g(mu);
    return std::exchange(polls, {});
  }
};

void record(uint64_t data, int8_t poll) { reinterpret_cast<Heard*>(data)->add(poll); }
uint64_t as_data(Heard& h) { return reinterpret_cast<uint64_t>(&h); }

CallStatus fresh() { return CallStatus{0, empty_buffer()}; }

std::string status_text(CallStatus& st) {
  std::string m(support::as_chars(buffer_view(st.error_buf)));
  release_buffer(st.error_buf);
  st.error_buf = empty_buffer();
  return m;
}

Task<CallOutcome> returns_number(std::atomic<int>* ran, uint64_t v) {
  ++*ran;
  co_return CallOutcome::of_scalar(v);
}

Task<CallOutcome> waits_for(ManualEvent* e, std::atomic<int>* steps) {
  ++*steps;
  co_await e->wait();
  ++*steps;
  co_return CallOutcome::of_buffer(buffer_from(std::string_view("done")));
}

Task<CallOutcome> yields_once() {
  co_await YieldNow{};
  co_return CallOutcome::of_scalar(1);
}

Task<void> inner_throws() {
  co_await YieldNow{};
  throw InternalFault("inner failure");
}

Task<CallOutcome> outer_of_throwing() {
  co_await inner_throws();
  co_return CallOutcome::of_void();
}

// Counts the frames alive that hold one.
struct Held {
  explicit Held(std::atomic<int>* n) : n_(n) { ++*n_; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { --*n_; }
  std::atomic<int>* n_;
};

Task<void> nested_wait(ManualEvent* e, std::atomic<int>* held) {
  Held h(held);
  co_await e->wait();
}

Task<CallOutcome> holds_across_wait(ManualEvent* e, std::atomic<int>* held) {
  Held h(held);
  co_await nested_wait(e, held);
  co_return CallOutcome::of_void();
}

TEST(CoreFuture, CompleteWithoutPollIsCancelledAndTheBodyNeverRuns) {
  std::atomic<int> ran{0};
  uint64_t h = start_call(ResultKind::kScalar, returns_number(&ran, 5));
  CallStatus st = fresh();
  EXPECT_EQ(ffi_morva_lib_future_complete_u64(h, &st), 0u);
  EXPECT_EQ(st.code, kCallCancelled);
  ffi_morva_lib_future_free_u64(h);
  EXPECT_EQ(ran, 0);
}

TEST(CoreFuture, FirstStepFinishesAndContinuationHearsReadyDuringPoll) {
  std::atomic<int> ran{0};
  Heard heard;
  uint64_t h = start_call(ResultKind::kScalar, returns_number(&ran, 41));
  ffi_morva_lib_future_poll_u64(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  // Cancel after the call finished keeps the value.
  ffi_morva_lib_future_cancel_u64(h);
  CallStatus st = fresh();
  EXPECT_EQ(ffi_morva_lib_future_complete_u64(h, &st), 41u);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(st.error_buf.data, nullptr);
  ffi_morva_lib_future_free_u64(h);
}

TEST(CoreFuture, CancelThenPollIsReadyAtOnceAndCompleteIsCancelled) {
  std::atomic<int> ran{0};
  Heard heard;
  uint64_t h = start_call(ResultKind::kScalar, returns_number(&ran, 1));
  ffi_morva_lib_future_cancel_u64(h);
  ffi_morva_lib_future_poll_u64(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  CallStatus st = fresh();
  ffi_morva_lib_future_complete_u64(h, &st);
  EXPECT_EQ(st.code, kCallCancelled);
  ffi_morva_lib_future_free_u64(h);
  EXPECT_EQ(ran, 0);
}

TEST(CoreFuture, WakeDuringTheStepIsHeardAtOnce) {
  Heard heard;
  uint64_t h = start_call(ResultKind::kScalar, yields_once());
  ffi_morva_lib_future_poll_u64(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureWakeAgain}));
  ffi_morva_lib_future_poll_u64(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  CallStatus st = fresh();
  EXPECT_EQ(ffi_morva_lib_future_complete_u64(h, &st), 1u);
  ffi_morva_lib_future_free_u64(h);
}

TEST(CoreFuture, PendingCallIsWokenFromAnotherThread) {
  ManualEvent event;
  std::atomic<int> steps{0};
  Heard heard;
  uint64_t h = start_call(ResultKind::kBuffer, waits_for(&event, &steps));
  ffi_morva_lib_future_poll_buffer(h, record, as_data(heard));
  EXPECT_TRUE(heard.take().empty());
  EXPECT_EQ(steps, 1);
  std::thread([&] { event.set(); }).join();
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureWakeAgain}));
  ffi_morva_lib_future_poll_buffer(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  CallStatus st = fresh();
  CallBuffer b = ffi_morva_lib_future_complete_buffer(h, &st);
  EXPECT_EQ(std::string(support::as_chars(buffer_view(b))), "done");
  release_buffer(b);
  ffi_morva_lib_future_free_buffer(h);
}

std::vector<std::string>* g_logged = nullptr;
void capture_log(support::log::Level, std::string_view, std::string_view message) { g_logged->emplace_back(message); }

TEST(CoreFuture, PollAfterCompleteIsReadyWithOneErrorLineAndSecondCompleteIsCancelled) {
  std::vector<std::string> logged;
  g_logged = &logged;
  support::log::set_sink(capture_log);
  support::log::set_max_level(support::log::Level::kError);
  std::atomic<int> ran{0};
  Heard heard;
  uint64_t h = start_call(ResultKind::kScalar, returns_number(&ran, 3));
  ffi_morva_lib_future_poll_u64(h, record, as_data(heard));
  CallStatus st = fresh();
  EXPECT_EQ(ffi_morva_lib_future_complete_u64(h, &st), 3u);
  heard.take();
  ffi_morva_lib_future_poll_u64(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  EXPECT_EQ(logged, (std::vector<std::string>{"poll with neither future nor result set"}));
  ffi_morva_lib_future_complete_u64(h, &st);
  EXPECT_EQ(st.code, kCallCancelled);
  ffi_morva_lib_future_free_u64(h);
  support::log::set_max_level(support::log::Level::kOff);
  support::log::set_sink(nullptr);
}

TEST(CoreFuture, FreedHandleIsRecognisedAndRefused) {
  std::atomic<int> ran{0};
  uint64_t h = start_call(ResultKind::kScalar, returns_number(&ran, 3));
  ffi_morva_lib_future_free_u64(h);
  Heard heard;
  ffi_morva_lib_future_poll_u64(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  CallStatus st = fresh();
  ffi_morva_lib_future_complete_u64(h, &st);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_NE(status_text(st).find("not live"), std::string::npos);
  ffi_morva_lib_future_free_u64(h);  // a second free is refused too
  // The slot is reused under a new generation; the old handle stays stale.
  uint64_t h2 = start_call(ResultKind::kScalar, returns_number(&ran, 4));
  EXPECT_NE(h2, h);
  EXPECT_EQ(find_future(h), nullptr);
  ffi_morva_lib_future_free_u64(h2);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(find_future(0), nullptr);
}

TEST(CoreFuture, FailuresAreContainedAsCodeTwo) {
  Heard heard;
  uint64_t h = start_call(ResultKind::kVoid, outer_of_throwing());
  ffi_morva_lib_future_poll_void(h, record, as_data(heard));
  ffi_morva_lib_future_poll_void(h, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureWakeAgain, kFutureReady}));
  CallStatus st = fresh();
  ffi_morva_lib_future_complete_void(h, &st);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_EQ(status_text(st), "inner failure");
  ffi_morva_lib_future_free_void(h);

  uint64_t lifted = start_failed_call(ResultKind::kVoid, "folder_id", "unexpected tag byte for Option");
  ffi_morva_lib_future_poll_void(lifted, record, as_data(heard));
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  st = fresh();
  ffi_morva_lib_future_complete_void(lifted, &st);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_EQ(status_text(st), "Failed to convert arg 'folder_id': unexpected tag byte for Option");
  ffi_morva_lib_future_free_void(lifted);
}

TEST(CoreFuture, WrongCompleteSuffixIsRefused) {
  std::atomic<int> ran{0};
  Heard heard;
  uint64_t h = start_call(ResultKind::kScalar, returns_number(&ran, 3));
  ffi_morva_lib_future_poll_buffer(h, record, as_data(heard));
  CallStatus st = fresh();
  CallBuffer b = ffi_morva_lib_future_complete_buffer(h, &st);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(st.code, kCallUnexpected);
  status_text(st);
  ffi_morva_lib_future_free_buffer(h);
}

TEST(CoreFuture, AbandonedCallsDestroyEveryFrameTheyHold) {
  ManualEvent never;
  std::atomic<int> held{0};
  Heard heard;
  uint64_t freed = start_call(ResultKind::kVoid, holds_across_wait(&never, &held));
  uint64_t completed = start_call(ResultKind::kVoid, holds_across_wait(&never, &held));
  ffi_morva_lib_future_poll_void(freed, record, as_data(heard));
  ffi_morva_lib_future_poll_void(completed, record, as_data(heard));
  EXPECT_EQ(held, 4);
  EXPECT_TRUE(heard.take().empty());

  CallStatus st = fresh();
  ffi_morva_lib_future_complete_void(completed, &st);
  EXPECT_EQ(st.code, kCallCancelled);
  EXPECT_EQ(held, 2);
  // Free without complete: the waiting continuation hears Ready and the body is gone.
  ffi_morva_lib_future_free_void(freed);
  EXPECT_EQ(heard.take(), (std::vector<int8_t>{kFutureReady}));
  EXPECT_EQ(held, 0);
  ffi_morva_lib_future_free_void(completed);
}

// Many calls contend for one lock and are polled by whichever driver thread
// takes them off the queue after their continuation asked for another poll.
struct Call {
  uint64_t handle = 0;
  std::atomic<bool> ready{false};
};

struct Driver {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Call*> queue;
  int finished = 0;
  void push(Call* c) {
    std::lock_guard<std::mutex> g(mu);
    queue.push_back(c);
    cv.notify_one();
  }
};
Driver* g_driver = nullptr;

void requeue(uint64_t data, int8_t poll) {
  auto* call = reinterpret_cast<Call*>(data);
  if (poll == kFutureReady) call->ready = true;
  g_driver->push(call);
}

// An Asio body, as the core's are: each round takes the lock and holds it
// across a suspension.
boost::asio::awaitable<error::Result<int64_t>> locked_increments(std::shared_ptr<storage::AsyncMutex> m,
                                                                 int64_t* counter, int rounds) {
  int64_t last = -1;
  for (int i = 0; i < rounds; ++i) {
    auto guard = co_await m->lock();
    int64_t before = *counter;
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    *counter = before + 1;
    last = before;
  }
  co_return last;
}

Task<CallOutcome> contending_body(std::shared_ptr<storage::AsyncMutex> m, int64_t* counter, int rounds) {
  co_return finish_body<int64_t>(co_await awaitable_body(locked_increments(std::move(m), counter, rounds)));
}

TEST(CoreFuture, ConcurrentPollsFromSeveralThreads) {
  constexpr int kCalls = 48;
  constexpr int kRounds = 16;
  constexpr int kThreads = 6;
  Driver driver;
  g_driver = &driver;
  auto lock = storage::AsyncMutex::create();
  int64_t counter = 0;
  std::vector<Call> calls(kCalls);
  std::mutex results_mu;
  std::vector<uint64_t> lasts;
  for (Call& c : calls) {
    c.handle = start_call(ResultKind::kScalar, contending_body(lock, &counter, kRounds));
    driver.push(&c);
  }
  auto worker = [&] {
    for (;;) {
      Call* c;
      {
        std::unique_lock<std::mutex> g(driver.mu);
        driver.cv.wait(g, [&] { return !driver.queue.empty() || driver.finished == kCalls; });
        if (driver.queue.empty()) return;
        c = driver.queue.front();
        driver.queue.pop_front();
      }
      if (!c->ready) {
        ffi_morva_lib_future_poll_u64(c->handle, requeue, reinterpret_cast<uint64_t>(c));
        continue;
      }
      CallStatus st = fresh();
      uint64_t last = ffi_morva_lib_future_complete_u64(c->handle, &st);
      EXPECT_EQ(st.code, 0);
      ffi_morva_lib_future_free_u64(c->handle);
      {
        std::lock_guard<std::mutex> g(results_mu);
        lasts.push_back(last);
      }
      std::lock_guard<std::mutex> g(driver.mu);
      if (++driver.finished == kCalls) driver.cv.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, int64_t{kCalls} * kRounds);
  EXPECT_FALSE(lock->locked());
  // Every increment ran alone under the lock, so each call's last one is distinct.
  std::sort(lasts.begin(), lasts.end());
  EXPECT_EQ(lasts.size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(std::adjacent_find(lasts.begin(), lasts.end()), lasts.end());
}

}  // namespace
}  // namespace morva::ffi

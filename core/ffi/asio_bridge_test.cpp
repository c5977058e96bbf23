#include "morva/ffi/asio_bridge.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "morva/ffi/core_future.h"
#include "morva/ffi/entry_support.h"
#include "morva/error/error.h"
#include "morva/storage/async_mutex.h"

namespace morva::ffi {
namespace {

namespace asio = boost::asio;

// Polls a future until it is ready, waiting for each wake-up in between.
struct Driver {
  std::mutex mu;
  std::condition_variable cv;
  int8_t heard = -1;
  int polls = 0;
  static void on_poll(uint64_t data, int8_t poll) {
    auto* d = reinterpret_cast<Driver*>(data);
    std::lock_guard<std::mutex> g(d->mu);
    d->heard = poll;
    d->cv.notify_all();
  }
  // One poll; true when it reported Ready. Waits at most `patience` for the continuation.
  bool poll_once(uint64_t h, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    {
      std::lock_guard<std::mutex> g(mu);
      heard = -1;
    }
    ++polls;
    ffi_morva_lib_future_poll_void(h, on_poll, reinterpret_cast<uint64_t>(this));
    std::unique_lock<std::mutex> g(mu);
    cv.wait_for(g, patience, [&] { return heard != -1; });
    return heard == 0;
  }
  void run(uint64_t h) {
    while (!poll_once(h)) {
    }
  }
};

std::thread::id g_body_thread;

asio::awaitable<error::Result<std::string>> sleeps_then_answers(std::string answer) {
  g_body_thread = std::this_thread::get_id();
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
  co_await timer.async_wait(asio::use_awaitable);
  EXPECT_EQ(std::this_thread::get_id(), g_body_thread) << "resumed off the polling thread";
  if (answer.empty()) co_return support::fail(error::Error::relay("no answer"));
  co_return answer;
}

Task<CallOutcome> glue_like(asio::awaitable<error::Result<std::string>> body) {
  co_return finish_body<std::string>(co_await awaitable_body(std::move(body)));
}

std::string take_text(CallBuffer b) {
  std::string s(support::as_chars(buffer_view(b)));
  release_buffer(b);
  return s;
}

TEST(AsioBodies, RunInsideThePollsAndWakeFromTheirTimers) {
  Driver d;
  uint64_t h = start_call(ResultKind::kBuffer, glue_like(sleeps_then_answers("forty-two")));
  d.run(h);
  EXPECT_GE(d.polls, 2);
  EXPECT_EQ(g_body_thread, std::this_thread::get_id());
  CallStatus st{0, empty_buffer()};
  EXPECT_EQ(take_text(ffi_morva_lib_future_complete_buffer(h, &st)), "forty-two");
  EXPECT_EQ(st.code, 0);
  ffi_morva_lib_future_free_buffer(h);

  uint64_t failing = start_call(ResultKind::kBuffer, glue_like(sleeps_then_answers("")));
  d.run(failing);
  ffi_morva_lib_future_complete_buffer(failing, &st);
  EXPECT_EQ(st.code, kCallError);
  std::vector<uint8_t> expected{0, 0, 0, 6, 0, 0, 0, 21};
  std::string text = "relay error: no answer";
  expected.back() = static_cast<uint8_t>(text.size());
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(std::vector<uint8_t>(st.error_buf.data, st.error_buf.data + st.error_buf.length), expected);
  release_buffer(st.error_buf);
  ffi_morva_lib_future_free_buffer(failing);
}

asio::awaitable<error::Result<void>> takes_lock(std::shared_ptr<storage::AsyncMutex> m, int* entered) {
  auto guard = co_await m->lock();
  ++*entered;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
  co_return error::ok();
}

Task<CallOutcome> glue_void(asio::awaitable<error::Result<void>> body) {
  co_return finish_body<void>(co_await awaitable_body(std::move(body)));
}

TEST(AsioBodies, AbandonedCallsLeaveLockQueuesAndReleaseWhatTheyHold) {
  auto lock = storage::AsyncMutex::create();
  int entered = 0;
  Driver d;
  // Holds the lock and sleeps for an hour; freed while it sleeps.
  uint64_t holder = start_call(ResultKind::kVoid, glue_void(takes_lock(lock, &entered)));
  d.poll_once(holder, std::chrono::milliseconds(50));
  d.poll_once(holder, std::chrono::milliseconds(50));
  EXPECT_EQ(entered, 1);
  EXPECT_TRUE(lock->locked());
  // Queued behind it; completed (abandoned) while it waits.
  uint64_t queued = start_call(ResultKind::kVoid, glue_void(takes_lock(lock, &entered)));
  d.poll_once(queued, std::chrono::milliseconds(50));
  EXPECT_EQ(lock->waiters(), 1u);
  CallStatus st{0, empty_buffer()};
  ffi_morva_lib_future_complete_void(queued, &st);
  EXPECT_EQ(st.code, kCallCancelled);
  EXPECT_EQ(lock->waiters(), 0u);
  ffi_morva_lib_future_free_void(queued);

  // Its timer's cancellation arrives from the runtime's thread; the lock is
  // released when its dropped frames go.
  ffi_morva_lib_future_free_void(holder);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (lock->locked() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(lock->locked());
  EXPECT_EQ(entered, 1);
}

asio::awaitable<error::Result<void>> throws_inside() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  throw std::runtime_error("asio body failed");
}

TEST(AsioBodies, FailuresAreContained) {
  Driver d;
  uint64_t h = start_call(ResultKind::kVoid, glue_void(throws_inside()));
  d.run(h);
  CallStatus st{0, empty_buffer()};
  ffi_morva_lib_future_complete_void(h, &st);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_EQ(take_text(st.error_buf), "asio body failed");
  ffi_morva_lib_future_free_void(h);
}

}  // namespace
}  // namespace morva::ffi

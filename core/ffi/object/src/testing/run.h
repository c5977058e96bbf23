#pragma once
// Runs one core method to completion the way an entry point runs it: the
// body is a future's task, stepped inside polls on the calling thread, with
// its Asio waits queued for the call and its timers on the fallback runtime.
#include <boost/asio/awaitable.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "morva/ffi/asio_bridge.h"
#include "morva/ffi/core_future.h"
#include "morva/ffi/morva_core.h"

namespace morva::ffi::testing {

namespace detail {

// What the continuation of one poll reports.
struct PollSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool heard = false;
  int8_t poll = kFutureWakeAgain;

  static void continuation(uint64_t data, int8_t poll) {
    auto* s = reinterpret_cast<PollSignal*>(data);
    std::lock_guard lock(s->mu);
    s->heard = true;
    s->poll = poll;
    s->cv.notify_all();
  }
};

// A value slot that also fits calls without one.
template <class T>
using Slot = std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;

template <class T>
Task<CallOutcome> keep_value(boost::asio::awaitable<T> call, Slot<T>* out) {
  if constexpr (std::is_void_v<T>) {
    co_await await_asio(std::move(call));
    out->emplace(true);
  } else {
    out->emplace(co_await await_asio(std::move(call)));
  }
  co_return CallOutcome::of_void();
}

}  // namespace detail

template <class T>
T run(MorvaCore&, boost::asio::awaitable<T> call) {
  detail::Slot<T> out;
  auto future = std::make_shared<CoreFuture>(ResultKind::kVoid, detail::keep_value(std::move(call), &out));
  detail::PollSignal signal;
  for (;;) {
    {
      std::lock_guard lock(signal.mu);
      signal.heard = false;
    }
    future->poll(&detail::PollSignal::continuation, reinterpret_cast<uint64_t>(&signal));
    std::unique_lock lock(signal.mu);
    signal.cv.wait(lock, [&] { return signal.heard; });
    if (signal.poll == kFutureReady) break;
  }
  CallStatus status{0, empty_buffer()};
  future->complete(ResultKind::kVoid, &status).discard();
  release_buffer(status.error_buf);
  future->release();
  support::check(out.has_value(), "testing::run: the call ended without a value");
  if constexpr (!std::is_void_v<T>) return std::move(*out);
}

}  // namespace morva::ffi::testing

#pragma once
// Test helpers: a fire-and-forget coroutine that awaits one core call, and
// a harness with a fake core and two manual executors.
#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <thread>

#include "morva/app/bindings/morva_core.h"

namespace morva::app::bindings::testing {

struct Spawned {
  struct promise_type {
    Spawned get_return_object() { return {}; }
    std::suspend_never initial_suspend() { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
};

template <class T>
Spawned await_into(CoreCall<T> call, std::optional<CallResult<T>>* out) {
  auto r = co_await std::move(call);
  out->emplace(std::move(r));
}

// Runs both executors until `done` holds or about two seconds passed
// (callbacks from other threads arrive in between).
template <class Done>
bool drive(ManualExecutor& background, ManualExecutor& app, Done done) {
  for (int i = 0; i < 2000; ++i) {
    background.run_pending();
    app.run_pending();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace morva::app::bindings::testing

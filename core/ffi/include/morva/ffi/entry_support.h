#pragma once
// What the generated entry points are made of: taking the argument buffers
// over, lifting them in declared order, running a method body (a coroutine
// or a plain function) and turning its value or error into the call's result.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "morva/ffi/asio_bridge.h"
#include "morva/ffi/call_buffer.h"
#include "morva/ffi/call_status.h"
#include "morva/ffi/core_future.h"
#include "morva/ffi/log.h"
#include "morva/ffi/morva_error.h"
#include "morva/ffi/task.h"
#include "morva/ffi/value_codec.h"
#include "support/fatal.h"

namespace morva::ffi {

// A top-level string argument: the caller's buffer adopted as it is, without
// a copy and without checking its bytes again.
class ArgString {
 public:
  explicit ArgString(OwnedBuffer b) : b_(std::move(b)) {}
  std::string_view view() const { return b_.text(); }
  operator std::string_view() const { return view(); }  // NOLINT: reads like a string
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }

 private:
  OwnedBuffer b_;
};

// Every buffer argument of one call, taken over at once so that each is
// released exactly once: those lifted by their readers, and the ones after
// an argument that failed to lift when this goes.
template <size_t N>
class ArgBuffers {
 public:
  // Asynchronous entry points: a malformed buffer is a broken contract of the
  // caller and ends the process.
  static ArgBuffers take_or_die(std::array<CallBuffer, N> raw) {
    for (const CallBuffer& b : raw) {
      if (auto fault = buffer_fault(b)) support::fatal("morva core: malformed argument buffer: " + std::string(*fault));
    }
    return ArgBuffers(raw);
  }
  // The synchronous entry point reports a malformed buffer as code 2 (the
  // failure is thrown and contained at its boundary). The well-formed
  // buffers are released; a malformed one cannot be, safely.
  static ArgBuffers take_or_throw(std::array<CallBuffer, N> raw) {
    for (const CallBuffer& b : raw) {
      if (auto fault = buffer_fault(b)) {
        for (const CallBuffer& other : raw) {
          if (!buffer_fault(other)) release_buffer(other);
        }
        throw InternalFault(std::string(*fault));
      }
    }
    return ArgBuffers(raw);
  }

  ArgBuffers(ArgBuffers&&) = default;
  ~ArgBuffers() = default;

  OwnedBuffer take(size_t i) { return std::move(owned_[i]); }

 private:
  explicit ArgBuffers(std::array<CallBuffer, N> raw) {
    for (size_t i = 0; i < N; ++i) owned_[i] = OwnedBuffer(raw[i]);
  }
  std::array<OwnedBuffer, N> owned_;
};

// Offers the per-call debug record: the method's name.
inline void log_call(std::string_view method) { log(LogLevel::kDebug, method); }

// ---- running a body ------------------------------------------------------------

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

// A plain value made awaitable, so that a body may be a plain function.
template <class T>
struct ReadyValue {
  T value;
  bool await_ready() noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) noexcept {}
  T await_resume() { return std::move(value); }
};

template <class T>
struct IsAsioAwaitable : std::false_type {};
template <class T, class Executor>
struct IsAsioAwaitable<boost::asio::awaitable<T, Executor>> : std::true_type {};

// What the glue awaits for a body's return: a Task as it is, an Asio
// coroutine driven through the caller's polls, a plain value at once.
template <class R>
auto awaitable_body(R&& r) {
  if constexpr (IsAsioAwaitable<std::decay_t<R>>::value) {
    return await_asio(std::forward<R>(r));
  } else if constexpr (IsTask<std::decay_t<R>>::value) {
    return std::forward<R>(r);
  } else {
    return ReadyValue<std::decay_t<R>>{std::forward<R>(r)};
  }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The top-level form of a successful result of type T.
template <class T>
CallOutcome lower_result(T&& value) {
  using V = std::decay_t<T>;
  if constexpr (std::is_same_v<V, std::string>) {
    return CallOutcome::of_buffer(buffer_from(std::string_view(value)));
  } else if constexpr (std::is_same_v<V, bool>) {
    return CallOutcome::of_scalar(value ? 1 : 0);
  } else if constexpr (std::is_integral_v<V>) {
    return CallOutcome::of_scalar(static_cast<uint64_t>(value));
  } else {
    return CallOutcome::of_buffer(lower_value<V>(value));
  }
}

// A body's Result<T, E> as the call's outcome; E becomes a MorvaError through
// the to_morva_error overload for it. `Expected` is the value type the
// interface description gives the method; a body of another type does not build.
template <class Expected, class R>
CallOutcome finish_body(R&& result) {
  using Value = typename std::decay_t<R>::value_type;
  static_assert(std::is_same_v<Value, Expected>, "method body returns another type than the interface describes");
  if (!result) return CallOutcome::of_error(to_morva_error(std::move(result).error()));
  if constexpr (std::is_void_v<Value>) {
    return CallOutcome::of_void();
  } else {
    return lower_result(std::move(*result));
  }
}

// For the synchronous entry point: the error, if any, into the status.
template <class R>
void finish_sync_body(R&& result, CallStatus* status) {
  if (!result) set_error(status, to_morva_error(std::move(result).error()));
}

}  // namespace morva::ffi

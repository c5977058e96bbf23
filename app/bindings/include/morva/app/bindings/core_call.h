#pragma once
// One asynchronous core call, awaited by a coroutine:
//
//   CallResult<std::string> status = co_await core->vault_status();
//
// Awaiting starts the call. The arguments are lowered, the method's entry
// point is called with a fresh clone of the core handle, and the returned
// future is polled on the background executor: each poll parks a
// continuation under a fresh handle of the process-wide continuation map,
// and the core's callback (on whatever thread) takes it out and schedules
// the next step. When the future is ready its result is completed, the call
// status checked, the result lifted, and the future freed exactly once; then
// the awaiting coroutine resumes on the application's executor.
//
// Every call has a time limit (the core object's default, or
// with_timeout()) and can be cancelled with a CancelToken (with_cancel()).
// Either asks the core to cancel the future, which then completes as
// cancelled; the call ends with BindingErrorKind::kTimedOut or kCancelled,
// and the future is still freed once. A stuck core future therefore never
// hangs the application.
//
// The awaiting coroutine must stay alive until it resumes.
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "morva/app/bindings/cancel.h"
#include "morva/app/bindings/codec.h"
#include "morva/app/bindings/core_library.h"
#include "morva/app/bindings/errors.h"
#include "morva/app/bindings/executor.h"
#include "morva/app/bindings/records.h"
#include "morva/app/bindings/remote_update_observer.h"

namespace morva::app::bindings {

class MorvaCore;

// Where a core object's calls run, and how long they may take.
struct CallContext {
  std::shared_ptr<Executor> background;  // polls the core's futures; never the GUI thread
  std::shared_ptr<Executor> resume;      // resumes awaiting coroutines and keeps time limits
  std::chrono::milliseconds default_timeout{std::chrono::minutes(2)};
};

namespace detail {

using Started = support::Result<uint64_t, CallError>;

// What a method's start function gets: the entry point and the means to
// lower its arguments into core-owned buffers.
struct CallSetup {
  CoreLibrary& lib;
  void* entry;
  const MorvaCore& core;

  // A fresh reference to the core object, for exactly one hand-over.
  void* clone() const;
  // A string's UTF-8 bytes, without prefix.
  Lift<OwnedCoreBuffer> lower_text(std::string_view text) const;
  // The same for a secret: wiped in place should the call not start and the
  // buffer come back to this side.
  Lift<OwnedCoreBuffer> lower_secret(const SecretText& text) const;
  // Any other buffer-passed value in the buffer encoding.
  template <class T>
  Lift<OwnedCoreBuffer> lower(const T& value) const {
    auto bytes = encode_value(value);
    if (!bytes) return support::fail(std::move(bytes.error()));
    return OwnedCoreBuffer(&lib, lib.buffer_from(*bytes));
  }
  // Stores the observer under a new handle; the core releases it.
  uint64_t lower_observer(const std::shared_ptr<RemoteUpdateObserver>& observer) const;
  support::Result<void, CallError> check(CallStatus& status) const;
};

using StartFn = std::function<Started(CallSetup&)>;

struct CallParams {
  std::shared_ptr<CoreLibrary> lib;
  std::shared_ptr<const MorvaCore> core;
  CallContext context;
  size_t method = 0;
  CompletionKind kind = CompletionKind::kVoid;
  StartFn start;
  std::chrono::milliseconds timeout{0};  // 0: no limit
  CancelToken cancel;
};

// The machinery shared by every result type.
class CallBase : public std::enable_shared_from_this<CallBase> {
 public:
  explicit CallBase(CallParams p) : p_(std::move(p)) {}
  virtual ~CallBase() = default;

  void begin(std::coroutine_handle<> waiter);

  // The continuation callback handed to every poll export.
  static void resume_future_poll(uint64_t handle, int8_t poll);

 protected:
  // Takes the completed result out: releases the buffer in every case and
  // stores the lifted value or the error.
  virtual void take_result(CallBuffer buffer, uint64_t scalar, CallStatus& status, BindingErrorKind cancelled_as) = 0;
  virtual void set_error(CallError e) = 0;
  CoreLibrary& lib() const { return *p_.lib; }

 private:
  enum class Phase : uint8_t { kCreated, kRunning, kCompleting, kDone };

  void start();
  void poll();
  void on_poll(int8_t result);
  void complete();
  void finish();
  void request_cancel(BindingErrorKind why);

  CallParams p_;
  std::coroutine_handle<> waiter_;
  Executor::TimerId timer_ = 0;
  uint64_t cancel_registration_ = 0;
  uint64_t future_ = 0;  // written before the first poll, then only read

  std::mutex mu_;
  Phase phase_ = Phase::kCreated;                   // guarded by mu_
  std::optional<BindingErrorKind> cancel_reason_;  // guarded by mu_
};

// A plain string result must be UTF-8.
bool valid_result_text(std::string_view text);

template <class T>
Lift<T> lift_result(CoreLibrary& lib, CallBuffer buffer, uint64_t scalar) {
  OwnedCoreBuffer owned(&lib, buffer);
  if constexpr (std::is_void_v<T>) {
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    return static_cast<int8_t>(scalar) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(scalar);
  } else if constexpr (std::is_same_v<T, std::string>) {
    // A plain string result is the text's bytes themselves.
    std::string text(support::as_chars(owned.bytes()));
    if (!valid_result_text(text)) return support::fail(binding_error(BindingErrorKind::kMalformedValue));
    return text;
  } else {
    if constexpr (kHoldsSecret<T>) owned.wipe_on_release();
    return lift_bytes<T>(owned.bytes());
  }
}


template <class T>
class CallState final : public CallBase {
 public:
  using CallBase::CallBase;

  CallResult<T> take() { return std::move(*result_); }

 protected:
  void take_result(CallBuffer buffer, uint64_t scalar, CallStatus& status, BindingErrorKind cancelled_as) override {
    auto checked = check_call_status(lib(), status, true, cancelled_as);
    if (!checked) {
      OwnedCoreBuffer drop(&lib(), buffer);
      result_.emplace(support::fail(std::move(checked.error())));
      return;
    }
    auto lifted = lift_result<T>(lib(), buffer, scalar);
    if (!lifted) {
      result_.emplace(support::fail(CallError(std::move(lifted.error()))));
    } else if constexpr (std::is_void_v<T>) {
      result_.emplace();
    } else {
      result_.emplace(std::move(*lifted));
    }
  }
  void set_error(CallError e) override { result_.emplace(support::fail(std::move(e))); }

 private:
  std::optional<CallResult<T>> result_;
};

// Wrapper-side refusal of JSON that is well formed but not one object:
// "serialization error: invalid type: ..., expected a JSON object". Text
// that does not parse is left to the core, which reports its parser's text.
// For tests: calls parked in the continuation map, and the next handle.
size_t parked_continuations();
uint64_t next_continuation_handle();

std::optional<MorvaError> refuse_non_object(std::string_view json);

// The synchronous call path: gate, lower, clone, call, check the status.
support::Result<void, CallError> call_sync(const MorvaCore& core, size_t method,
                                           const std::function<support::Result<void, CallError>(CallSetup&)>& body);

}  // namespace detail

template <class T>
class [[nodiscard]] CoreCall {
 public:
  explicit CoreCall(detail::CallParams p) : params_(std::move(p)) {}

  // A time limit of its own for this call; zero or less means none.
  CoreCall with_timeout(std::chrono::milliseconds limit) && {
    params_.timeout = limit;
    return std::move(*this);
  }
  CoreCall with_cancel(CancelToken token) && {
    params_.cancel = std::move(token);
    return std::move(*this);
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    state_ = std::make_shared<detail::CallState<T>>(std::move(params_));
    state_->begin(waiter);
  }
  CallResult<T> await_resume() { return state_->take(); }

 private:
  detail::CallParams params_;
  std::shared_ptr<detail::CallState<T>> state_;
};

}  // namespace morva::app::bindings

#pragma once
// CoreFuture: one asynchronous core call as the caller drives it with poll,
// cancel, complete and free. The call part (the body and the result slot) and
// the wake part (Empty, Woken, Cancelled or Waiting with a continuation) have
// a lock each and the two are never held together, except that a body step
// (under the call lock) may wake its own call.
//
// Future handles are slots of a table with generations: a handle that was
// freed, or never issued, is recognised and refused instead of touching
// released memory.
#include <coroutine>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "morva/ffi/call_buffer.h"
#include "morva/ffi/call_status.h"
#include "core/ffi/morva_core.h"
#include "morva/ffi/morva_error.h"
#include "morva/ffi/task.h"

namespace morva::ffi {

enum FuturePoll : int8_t { kFutureReady = 0, kFutureWakeAgain = 1 };

// Which complete functions fit a call: void, buffer, or a plain number.
enum class ResultKind : uint8_t { kVoid, kBuffer, kScalar };

// What a finished call leaves in its result slot.
struct CallOutcome {
  int8_t code = kCallSuccess;         // 0 value, 1 MorvaError, 2 unexpected failure
  CallBuffer error_buf = empty_buffer();
  CallBuffer buffer = empty_buffer();  // the value of a buffer result
  uint64_t scalar = 0;                 // the value of a plain-number result, as bits

  static CallOutcome of_void() { return {}; }
  static CallOutcome of_buffer(CallBuffer b) { return CallOutcome{kCallSuccess, empty_buffer(), b, 0}; }
  static CallOutcome of_scalar(uint64_t bits) { return CallOutcome{kCallSuccess, empty_buffer(), empty_buffer(), bits}; }
  static CallOutcome of_error(const MorvaError& e) { return CallOutcome{kCallError, lower_morva_error(e), empty_buffer(), 0}; }
  static CallOutcome of_unexpected(std::string_view message) {
    return CallOutcome{kCallUnexpected, buffer_from(message), empty_buffer(), 0};
  }
  // Releases the buffers of an outcome nobody will take.
  void discard();
};

class CoreFuture final : public WakeTarget, public std::enable_shared_from_this<CoreFuture> {
 public:
  // A call whose arguments were lifted: `body` runs during polls.
  CoreFuture(ResultKind kind, Task<CallOutcome> body);
  // A call whose argument `arg_name` failed to lift: the first poll finishes
  // it with code 2 "Failed to convert arg '<arg_name>': <message>".
  CoreFuture(ResultKind kind, std::string_view arg_name, std::string_view message);
  ~CoreFuture() override;

  void poll(FutureContinuation continuation, uint64_t data);
  void cancel();
  // Takes the result (nothing stored: code 3) and abandons an unfinished body.
  CallOutcome complete(ResultKind asked, CallStatus* status);
  // Cancels, drops the body and discards a result nobody took.
  void release();

  void wake() override;

 private:
  enum class WakeState : uint8_t { kEmpty, kWoken, kCancelled, kWaiting };

  // Runs the next step under the call lock; true when the call is finished.
  bool step();
  void finish(CallOutcome outcome);

  const ResultKind kind_;

  std::mutex call_mu_;
  Task<CallOutcome> body_;
  std::coroutine_handle<> resume_point_;     // where the body suspended
  std::optional<std::string> lift_failure_;  // the stored argument failure
  std::optional<CallOutcome> slot_;

  std::mutex wake_mu_;
  WakeState state_ = WakeState::kEmpty;
  FutureContinuation continuation_ = nullptr;
  uint64_t continuation_data_ = 0;
};

// The table of live future handles. Handle 0 is never issued.
uint64_t register_future(std::shared_ptr<CoreFuture> future);
std::shared_ptr<CoreFuture> find_future(uint64_t handle);
std::shared_ptr<CoreFuture> unregister_future(uint64_t handle);

// Used by the entry points: a new future for a lifted call, or for one whose
// argument failed to lift; each returns the handle.
uint64_t start_call(ResultKind kind, Task<CallOutcome> body);
uint64_t start_failed_call(ResultKind kind, std::string_view arg_name, std::string_view message);

}  // namespace morva::ffi

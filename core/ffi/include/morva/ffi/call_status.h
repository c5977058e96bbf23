#pragma once
// Writing a CallStatus, and the boundary that turns any failure inside the
// core into code 2 instead of letting it reach the caller.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ffi/morva_core.h"
#include "morva/ffi/morva_error.h"

namespace morva::ffi {

enum CallCode : int8_t { kCallSuccess = 0, kCallError = 1, kCallUnexpected = 2, kCallCancelled = 3 };

// A failure the core did not anticipate (a broken assertion, an impossible
// state). Thrown inside the core, caught at the interface, reported as code 2.
class InternalFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Code 1 with the nested MorvaError. Does nothing for a null status.
void set_error(CallStatus* status, const MorvaError& e);
// Code 2 with the message's UTF-8 bytes, no prefix. Does nothing for a null status.
void set_unexpected(CallStatus* status, std::string_view message);

// The message of the failure being handled: its own text, or "Unknown panic!".
// Call only inside a catch block.
std::string current_failure_message();

// Logs a contained failure at error level and writes it as code 2.
void report_contained_failure(CallStatus* status);

// Runs `fn` under the boundary: a failure it throws becomes code 2 in `status`
// and the function's result is the default value of R.
template <class F>
auto contain(CallStatus* status, F&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  try {
    return fn();
  } catch (...) {
    report_contained_failure(status);
    if constexpr (!std::is_void_v<R>) return R{};
  }
}

}  // namespace morva::ffi

#include "morva/ffi/call_status.h"

#include "morva/ffi/call_buffer.h"
#include "morva/ffi/log.h"

namespace morva::ffi {

void set_error(CallStatus* status, const MorvaError& e) {
  if (status == nullptr) return;
  status->code = kCallError;
  status->error_buf = lower_morva_error(e);
}

void set_unexpected(CallStatus* status, std::string_view message) {
  if (status == nullptr) return;
  status->code = kCallUnexpected;
  status->error_buf = buffer_from(message);
}

std::string current_failure_message() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown panic!";
  }
}

void report_contained_failure(CallStatus* status) {
  std::string message;
  try {
    message = current_failure_message();
  } catch (...) {
    // Not even the message could be built: code 2 with an empty buffer.
    if (status != nullptr) {
      status->code = kCallUnexpected;
      status->error_buf = empty_buffer();
    }
    return;
  }
  log(LogLevel::kError, message);
  set_unexpected(status, message);
}

}  // namespace morva::ffi

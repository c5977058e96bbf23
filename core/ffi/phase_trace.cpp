#include "core/ffi/phase_trace.h"

#include <cstdlib>
#include <cstring>

namespace morva::ffi {

bool phase_trace_value_enables(const char* value) {
  // "1" is valid UTF-8, so an exact comparison also settles the UTF-8 rule.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool ffi_phase_trace_enabled() {
  static const bool enabled = phase_trace_value_enables(std::getenv("MORVA_FFI_PHASE_TRACE"));
  return enabled;
}

}  // namespace morva::ffi

#include "core/ffi/phase_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/log.h"

namespace morva::ffi {

bool phase_trace_value_enables(const char* value) {
  // "1" is valid UTF-8, so an exact comparison also settles the UTF-8 rule.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool ffi_phase_trace_enabled() {
  static const bool enabled = phase_trace_value_enables(std::getenv("MORVA_FFI_PHASE_TRACE"));
  return enabled;
}

PhaseTrace::PhaseTrace(bool on, Now now) : on_(on), now_(now) {
  if (on_) last_ = now_();
}

void PhaseTrace::begin_line(std::string_view name) {
  const Clock::time_point at = now_();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - last_).count();
  last_ = at;
  // Milliseconds with exactly three digits after the point.
  char ms[48];
  std::snprintf(ms, sizeof ms, "%" PRId64 ".%03" PRId64, static_cast<int64_t>(us / 1000),
                static_cast<int64_t>(us % 1000));
  text_.append("EDIT_PHASE name=").append(name).append(" ms=").append(ms);
}

void PhaseTrace::phase(std::string_view name) {
  if (!on_) return;
  begin_line(name);
  text_.push_back('\n');
}

void PhaseTrace::phase(std::string_view name, size_t bytes) {
  if (!on_) return;
  begin_line(name);
  text_.append(" bytes=").append(std::to_string(bytes)).push_back('\n');
}

void PhaseTrace::phase(std::string_view name, size_t pages, size_t bytes) {
  if (!on_) return;
  begin_line(name);
  text_.append(" pages=").append(std::to_string(pages));
  text_.append(" bytes=").append(std::to_string(bytes)).push_back('\n');
}

void PhaseTrace::emit() {
  if (!on_ || text_.empty()) return;
  support::log::block(text_);
}

}  // namespace morva::ffi

#include "core/ffi/log.h"

namespace morva::ffi {

namespace detail {
std::atomic<int> g_log_max_level{static_cast<int>(LogLevel::kOff)};
namespace {
std::atomic<LogSink> g_sink{nullptr};
}
void emit(LogLevel level, std::string_view target, std::string_view message) {
  if (LogSink sink = g_sink.load(std::memory_order_acquire)) sink(level, target, message);
}
}  // namespace detail

void set_log_max_level(LogLevel level) {
  detail::g_log_max_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

void set_log_sink(LogSink sink) { detail::g_sink.store(sink, std::memory_order_release); }

}  // namespace morva::ffi

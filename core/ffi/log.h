#pragma once
// The core's logging facade. The core installs no logger and its maximum
// level starts at off, so by default nothing is built or written; an embedder
// (or a test) may raise the level and install a sink.
#include <atomic>
#include <string_view>

namespace morva::ffi {

enum class LogLevel : int { kOff = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

inline constexpr std::string_view kLogTarget = "morva_lib::ffi";

using LogSink = void (*)(LogLevel level, std::string_view target, std::string_view message);

// Both may be called from any thread; a record is offered only when its level
// is at or below the maximum and a sink is installed.
void set_log_max_level(LogLevel level);
void set_log_sink(LogSink sink);

namespace detail {
extern std::atomic<int> g_log_max_level;
void emit(LogLevel level, std::string_view target, std::string_view message);
}  // namespace detail

inline bool log_enabled(LogLevel level) {
  return static_cast<int>(level) <= detail::g_log_max_level.load(std::memory_order_relaxed);
}

inline void log(LogLevel level, std::string_view message, std::string_view target = kLogTarget) {
  if (log_enabled(level)) detail::emit(level, target, message);
}

}  // namespace morva::ffi

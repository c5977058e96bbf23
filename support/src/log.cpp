#include "support/log.h"

#include <cstdio>
#include <string>

namespace support::log {

namespace detail {
std::atomic<int> g_max_level{static_cast<int>(Level::kOff)};
namespace {
std::atomic<Sink> g_sink{nullptr};
}
void emit(Level level, std::string_view target, std::string_view message) {
  if (Sink sink = g_sink.load(std::memory_order_acquire)) sink(level, target, message);
}
}  // namespace detail

void set_max_level(Level level) {
  detail::g_max_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

void set_sink(Sink sink) { detail::g_sink.store(sink, std::memory_order_release); }

void Span::emit_edge(std::string_view edge) const {
  std::string message(edge);
  message += name_;
  detail::emit(level_, target_, message);
}

void block(std::string_view text) {
  // One fwrite under stdio's stream lock: the block is not split by other
  // threads' output.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void line(std::string_view text) { line({}, text); }

void line(std::string_view prefix, std::string_view text) {
  std::string out;
  out.reserve(prefix.size() + text.size() + 1);
  out.append(prefix);
  out.append(text);
  out.push_back('\n');
  block(out);
}

}  // namespace support::log

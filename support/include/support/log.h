#pragma once
// The one way the program logs. Two kinds of output exist:
//
// - Records offered to an installed sink: a level, a target naming the part
//   of the program, and a message. The maximum level starts at off and no
//   sink is installed, so by default nothing is built or written; an
//   embedder (or a test) may raise the level and install a sink.
// - Diagnostic lines on standard error for work that must not fail its
//   caller (background tasks, migrations that skip an item, room flushes on
//   stop). Their text, prefix included ("morva: ", "morva sync: ", ...), is
//   fixed by the caller; each is written in one write so that lines of
//   concurrent tasks never interleave.
//
// Nothing here is ever given a secret or page content: callers pass names,
// ids, counts and error texts only.
#include <atomic>
#include <string_view>

namespace support::log {

enum class Level : int { kOff = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

using Sink = void (*)(Level level, std::string_view target, std::string_view message);

// Both may be called from any thread; a record is offered only when its
// level is at or below the maximum and a sink is installed.
void set_max_level(Level level);
void set_sink(Sink sink);

namespace detail {
extern std::atomic<int> g_max_level;
void emit(Level level, std::string_view target, std::string_view message);
}  // namespace detail

// Whether a record of `level` would be offered; callers test it before
// building an expensive message.
inline bool enabled(Level level) {
  return static_cast<int>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

inline void record(Level level, std::string_view target, std::string_view message) {
  if (enabled(level)) detail::emit(level, target, message);
}

// A span of work: when records of `level` are enabled at its start, it
// offers "enter <name>" then and "exit <name>" when it ends, both under
// `target`. `target` and `name` must outlive the span (string literals).
class Span {
 public:
  Span(Level level, std::string_view target, std::string_view name)
      : level_(level), target_(target), name_(name), on_(enabled(level)) {
    if (on_) emit_edge("enter ");
  }
  ~Span() {
    if (on_) emit_edge("exit ");
  }
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  void emit_edge(std::string_view edge) const;
  Level level_;
  std::string_view target_;
  std::string_view name_;
  bool on_;
};

// Writes `text` and a line break to standard error in one write.
void line(std::string_view text);
// The same for `prefix` followed by `text` (the prefixes name who reports:
// "morva: ", "morva sync: ", ...).
void line(std::string_view prefix, std::string_view text);
// Writes `text` to standard error exactly as it is, in one write (a block
// of lines that must stay together).
void block(std::string_view text);

}  // namespace support::log

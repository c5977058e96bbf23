#pragma once
// The one path by which the program stops: a broken internal invariant or a
// misuse the rules call fatal. Never used for bad input from outside, which
// always gets an error value.
#include <string_view>

namespace support {

// Writes `message` as one line to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

// Stops with `message` unless `condition` holds. For invariants only.
inline void check(bool condition, std::string_view message) {
  if (!condition) fatal(message);
}

}  // namespace support

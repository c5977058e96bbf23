#pragma once
// The call interface logs through the program's logger (support/log.h),
// under its own target. The core installs no sink and never raises the
// maximum level, so in the shipped configuration nothing is built or written.
#include <string_view>

#include "support/log.h"

namespace morva::ffi {

inline constexpr std::string_view kLogTarget = "morva_lib::ffi";

using LogLevel = support::log::Level;

inline void log(LogLevel level, std::string_view message) {
  support::log::record(level, kLogTarget, message);
}

}  // namespace morva::ffi

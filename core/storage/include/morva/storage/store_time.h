#pragma once
// The time the main store records: milliseconds since the Unix epoch.
#include <cstdint>

#include "support/clock.h"

namespace morva::storage {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier. Every
// time the main store records goes through this.
int64_t now_ms(const support::Clock& clock = support::SystemClock::instance());

}  // namespace morva::storage

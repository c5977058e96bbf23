#pragma once
// The one wall clock of the row store, the note catalog and the sync engine,
// and the checked reading of times that SQLite hands back as signed 64-bit.
#include <cstdint>
#include <string_view>

#include "morva/row_store/error.h"
#include "support/clock.h"

namespace morva::row_store {

// Milliseconds since the Unix epoch. A clock before the epoch is an error
// (ClockBeforeEpoch), never a negative or zero time.
Result<int64_t> now_millis(const support::Clock& clock = support::SystemClock::instance());

// A stored time as unsigned; a negative value is InvalidSchema
// "<what> contains a negative timestamp".
Result<uint64_t> i64_to_u64(int64_t value, std::string_view what);

}  // namespace morva::row_store

#pragma once
// Small helpers of the storage module that many callers share.
#include <cstdint>
#include <string>
#include <string_view>

#include "morva/error/error.h"
#include "support/bytes.h"
#include "support/clock.h"

namespace morva::storage {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier. Every
// time the main store records goes through this.
int64_t now_ms(const support::Clock& clock = support::SystemClock::instance());

// 21 lower-case hexadecimal characters from the secure random source.
std::string migration_random_id();

// `Crypto` "row store: " followed by the row store error's text form.
error::Error row_store_error(std::string_view row_store_error_text);

// Standard Base64 with padding.
std::string b64(support::ByteView bytes);

}  // namespace morva::storage

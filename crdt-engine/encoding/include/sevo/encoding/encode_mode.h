#pragma once
// The mode of an export blob, stored as two big-endian bytes after the
// blob's magic and checksum field.
#include <cstdint>

#include "sevo/common/error.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

enum class EncodeMode : uint16_t {
  OutdatedRle = 1,
  OutdatedSnapshot = 2,
  FastSnapshot = 3,
  FastUpdates = 4,
  Auto = 255,
};

// The mode the two bytes name; any other number (0 included) is refused
// with IncompatibleFutureEncodingError carrying it. Requires two bytes.
support::Result<EncodeMode, SevoError> encode_mode_from_bytes(uint8_t high, uint8_t low);

}  // namespace sevo

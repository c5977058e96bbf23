#include "sevo/encoding/encode_mode.h"

namespace sevo {

support::Result<EncodeMode, SevoError> encode_mode_from_bytes(uint8_t high, uint8_t low) {
  uint16_t n = static_cast<uint16_t>(high << 8 | low);
  switch (n) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 255: return static_cast<EncodeMode>(n);
    default: return support::fail(SevoError::incompatible_future_encoding_error(n));
  }
}

}  // namespace sevo

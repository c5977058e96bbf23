#include "support/bytes.h"

#include <sodium.h>

namespace support {

void secure_zero(void* data, size_t size) {
  if (size != 0) sodium_memzero(data, size);
}

}  // namespace support

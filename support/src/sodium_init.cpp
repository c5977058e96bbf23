#include "support/sodium_init.h"

#include <sodium.h>

#include "support/fatal.h"

namespace support {

void ensure_sodium() {
  static const int rc = sodium_init();
  if (rc < 0) fatal("libsodium could not be initialised");
}

}  // namespace support

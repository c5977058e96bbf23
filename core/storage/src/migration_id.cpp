#include "morva/storage/migration_id.h"

#include "morva/crypto/primitives.h"
#include "support/encoding.h"

namespace morva::storage {

std::string migration_random_id() {
  support::Bytes raw(32);
  crypto::random_bytes(raw);
  return support::to_hex(raw).substr(0, 21);
}

}  // namespace morva::storage

#include "morva/storage/util.h"

#include "morva/crypto/primitives.h"
#include "support/encoding.h"

namespace morva::storage {

int64_t now_ms(const support::Clock& clock) {
  int64_t ms = clock.now_ms();
  return ms < 0 ? 0 : ms;
}

std::string migration_random_id() {
  support::Bytes raw(32);
  crypto::random_bytes(raw);
  return support::to_hex(raw).substr(0, 21);
}

error::Error row_store_error(std::string_view text) {
  return error::Error::crypto("row store: " + std::string(text));
}

std::string b64(support::ByteView bytes) { return support::base64_encode(bytes); }

}  // namespace morva::storage

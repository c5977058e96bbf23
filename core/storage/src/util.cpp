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

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  while (i < n) {
    uint8_t c = byte(i);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((byte(i + k) & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

std::string b64(support::ByteView bytes) { return support::base64_encode(bytes); }

}  // namespace morva::storage

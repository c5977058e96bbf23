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

namespace {

// Length of the White_Space character starting at s[i], or 0.
size_t space_at(std::string_view s, size_t i) {
  auto at = [&](size_t k) -> unsigned { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0; };
  unsigned c = at(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && (at(i + 1) == 0x85 || at(i + 1) == 0xa0)) return 2;
  if (c == 0xe1 && at(i + 1) == 0x9a && at(i + 2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && at(i + 1) == 0x80) {
    unsigned d = at(i + 2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
  }
  if (c == 0xe2 && at(i + 1) == 0x81 && at(i + 2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  while (size_t n = s.empty() ? 0 : space_at(s, 0)) s.remove_prefix(n);
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      if (space_at(s, s.size() - back) == back) {
        s.remove_suffix(back);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

std::string b64(support::ByteView bytes) { return support::base64_encode(bytes); }

}  // namespace morva::storage

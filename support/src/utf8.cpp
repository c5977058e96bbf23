#include "support/utf8.h"

#include <cstdint>
#include <cstring>

namespace support {

namespace {

bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Width of a sequence by its first byte; 0 for a byte that cannot start one.
size_t width(uint8_t b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

// Whether `second` may follow `first`; the ranges shut out overlong forms,
// surrogates and code points above U+10FFFF.
bool second_ok(uint8_t first, uint8_t second) {
  switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_cont(second);
  }
}

}  // namespace

std::optional<Utf8Fault> first_utf8_fault(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // ASCII runs eight bytes at a time.
    while (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const size_t w = width(s[i]);
    if (w == 1) {
      ++i;
      continue;
    }
    if (w == 0) return Utf8Fault{i, 1, false};
    if (i + 1 >= n) return Utf8Fault{i, 1, true};
    if (!second_ok(s[i], s[i + 1])) return Utf8Fault{i, 1, false};
    for (size_t k = 2; k < w; ++k) {
      if (i + k >= n) return Utf8Fault{i, k, true};
      if (!is_cont(s[i + k])) return Utf8Fault{i, k, false};
    }
    i += w;
  }
  return std::nullopt;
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

}  // namespace support

#pragma once
// UTF-8 validation: the reader refuses string bytes that fail it, and
// writers of stored records check their output with it (the writer itself
// copies bytes unchanged).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace support::json {

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or
// 0 when `s` does not start with one. Requires: `s` not empty.
inline size_t utf8_sequence_length(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t need;
  uint32_t min;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    need = 1, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    need = 2, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    need = 3, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() <= need) return 0;
  for (size_t k = 1; k <= need; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return need + 1;
}

// `s` with every byte that starts no well-formed sequence replaced by
// U+FFFD, so that writers of text that was never checked still produce
// JSON every reader accepts.
inline std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t n = utf8_sequence_length(s.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.data() + i, n);
      i += n;
    }
  }
  return out;
}

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, at most
// U+10FFFF).
inline bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // ASCII runs eight bytes at a time.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    size_t n = utf8_sequence_length(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace support::json

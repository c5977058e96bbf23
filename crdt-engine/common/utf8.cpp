#include "sevo/common/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/json/utf8.h"

namespace sevo {

// One validator serves the engine and the JSON toolkit.
bool is_valid_utf8(std::string_view s) { return support::json::is_utf8(s); }

namespace {

// Length of the well-formed sequence at s[i], or 0 with `prefix` set to the
// length of the longest start of one (at least 1) when there is none.
size_t sequence_at(std::string_view s, size_t i, size_t& prefix) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  prefix = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    bool ok = k == 1 ? d >= lo && d <= hi : (d & 0xC0) == 0x80;
    if (!ok) return 0;
    prefix = k + 1;
  }
  return need + 1;
}

}  // namespace

std::string to_valid_utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    size_t prefix;
    size_t n = sequence_at(text, i, prefix);
    if (n) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += prefix;
    }
  }
  return out;
}

}  // namespace sevo

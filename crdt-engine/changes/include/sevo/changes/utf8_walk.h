#pragma once
// Stepping through UTF-8 text that is already known to be valid (text stored
// in the arena): sequence length from the lead byte, scalar counts and skips.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sevo {

inline size_t utf8_seq_len(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Byte offset after skipping `n` scalar values of `text` (clamped to its end).
inline size_t utf8_skip_scalars(std::string_view text, size_t n) {
  size_t i = 0;
  for (; n > 0 && i < text.size(); --n) i += utf8_seq_len(static_cast<uint8_t>(text[i]));
  return std::min(i, text.size());
}

inline uint32_t utf8_count_scalars(std::string_view text) {
  uint32_t n = 0;
  for (size_t i = 0; i < text.size(); i += utf8_seq_len(static_cast<uint8_t>(text[i]))) ++n;
  return n;
}

}  // namespace sevo

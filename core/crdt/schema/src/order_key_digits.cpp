#include "morva/crdt/order_key_digits.h"

#include <array>

namespace morva::crdt::frac {

namespace {
constexpr uint8_t kNone = 0xFF;
// Bytes "0" (48) to "z" (122).
constexpr std::array<uint8_t, 75> kDigits = [] {
  std::array<uint8_t, 75> t{};
  t.fill(kNone);
  for (uint8_t i = 0; i < 10; ++i) t[i] = i;
  for (uint8_t i = 0; i < 26; ++i) {
    t['A' - '0' + i] = static_cast<uint8_t>(10 + i);
    t['a' - '0' + i] = static_cast<uint8_t>(36 + i);
  }
  return t;
}();
}  // namespace

std::optional<uint8_t> base62_digit_value(uint8_t byte) {
  const uint8_t index = static_cast<uint8_t>(byte - '0');
  if (index > 74 || kDigits[index] == kNone) return std::nullopt;
  return kDigits[index];
}

}  // namespace morva::crdt::frac

#include "support/uuid.h"

#include "support/encoding.h"

namespace support {

namespace {
constexpr bool is_hyphen_at(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string hex;
  hex.reserve(32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_hyphen_at(i)) {
      if (text[i] != '-') return std::nullopt;
    } else {
      hex.push_back(text[i]);
    }
  }
  auto raw = from_hex(hex);
  if (!raw) return std::nullopt;
  Uuid u;
  std::copy(raw->begin(), raw->end(), u.bytes.begin());
  return u;
}

Uuid Uuid::v7(const Clock& clock, Random& random) {
  Uuid u;
  random.fill(u.bytes);
  int64_t ms = clock.now_ms();
  uint64_t t = ms < 0 ? 0 : static_cast<uint64_t>(ms);
  for (int i = 0; i < 6; ++i) u.bytes[i] = static_cast<uint8_t>(t >> (8 * (5 - i)));
  u.bytes[6] = static_cast<uint8_t>(0x70 | (u.bytes[6] & 0x0f));
  u.bytes[8] = static_cast<uint8_t>(0x80 | (u.bytes[8] & 0x3f));
  return u;
}

Uuid Uuid::v4(Random& random) {
  Uuid u;
  random.fill(u.bytes);
  u.bytes[6] = static_cast<uint8_t>(0x40 | (u.bytes[6] & 0x0f));
  u.bytes[8] = static_cast<uint8_t>(0x80 | (u.bytes[8] & 0x3f));
  return u;
}

std::string Uuid::to_string() const {
  std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

bool Uuid::is_nil() const {
  for (uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace support

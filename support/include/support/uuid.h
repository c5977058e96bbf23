#pragma once
// UUIDs: parsing, the lower-case hyphenated text form, and version 7 generation.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace support {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  // Parses the 36-character hyphenated form (either case). nullopt otherwise.
  static std::optional<Uuid> parse(std::string_view text);
  // A version 7 UUID: 48-bit Unix milliseconds, version and variant bits,
  // the rest random.
  static Uuid v7(const Clock& clock = SystemClock::instance(),
                 Random& random = SystemRandom::instance());
  // A version 4 (random) UUID.
  static Uuid v4(Random& random = SystemRandom::instance());

  // Lower-case, hyphenated, 36 characters.
  std::string to_string() const;
  int version() const { return bytes[6] >> 4; }
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace support

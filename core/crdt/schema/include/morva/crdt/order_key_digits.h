#pragma once
// Order keys of the structure document are texts over a base-62 alphabet
// whose value order is the byte order: "0"-"9", "A"-"Z", "a"-"z".
#include <cstdint>
#include <optional>

namespace morva::crdt::frac {

// The value 0..61 of one key byte; nothing for any other byte.
std::optional<uint8_t> base62_digit_value(uint8_t byte);

}  // namespace morva::crdt::frac

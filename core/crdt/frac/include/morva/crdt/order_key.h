#pragma once
// Order keys: short ASCII strings that sort in byte order and between any
// two of which a new key can be made, so a record's place in an ordered list
// is a field of the record. Base-62 digits; an integer part whose head
// character announces its length ("a0", "a1", … "az", "b00", …) and an
// optional fraction that never ends in "0".
#include <optional>
#include <string>
#include <string_view>

#include "morva/error/error.h"

namespace morva::crdt::frac {

// A key strictly between the bounds (a missing bound imposes nothing).
// Errors are Crypto errors whose text begins "fractional-indexing: ".
error::Result<std::string> generate_key_between(const std::optional<std::string_view>& lower,
                                                const std::optional<std::string_view>& upper);

// The key after `key`. Callers pass keys made here, for which this cannot
// fail; any other key stops the program.
std::string sort_key_after(std::string_view key);

}  // namespace morva::crdt::frac

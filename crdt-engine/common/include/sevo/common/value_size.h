#pragma once
// A quick estimate of the bytes a value takes once stored, for deciding
// when a block of changes is full. It follows the compact record form
// (variable-length integers, length-prefixed texts, a few bytes of framing
// per list, map and entry) without encoding anything.
#include <cstddef>

#include "sevo/common/value.h"

namespace sevo {

// Null and bool 1; double 8; an integer its LEB128 length as an unsigned
// number (a negative one 10); text and binary their length + 1; a list
// 3 + its items; a map 3 + (key length + value + 3) per entry; a container 6.
size_t estimate_storage_size(const SevoValue& value);

}  // namespace sevo

#pragma once
// Markers of mergeable children: the 8-byte binary value a map stores under
// a key to announce the mergeable child container of that key. A 24-bit
// CRC over the parent, the key and the child type tells a genuine marker
// from user bytes that merely look like one.
#include <optional>
#include <string_view>

#include "sevo/common/container_id.h"
#include "sevo/common/value.h"

namespace sevo {

// 00 53 4D 01, the child's byte code, then the check bytes (CRC-32 bits 23..0).
SevoValue mergeable_marker(const ContainerID& parent, std::string_view key, ContainerType child);

// The child type when `value` is a genuine marker for this parent and key.
std::optional<ContainerType> parse_mergeable_marker(const ContainerID& parent, std::string_view key,
                                                    const SevoValue& value);

// A genuine marker becomes the Container value of the mergeable child;
// any other value is returned unchanged.
SevoValue translate_mergeable_marker_value(const ContainerID& parent, std::string_view key,
                                           SevoValue value);

}  // namespace sevo

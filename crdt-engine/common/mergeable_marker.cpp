#include "sevo/common/mergeable_marker.h"

#include <zlib.h>

#include <array>

namespace sevo {
namespace {

// Names the marker scheme and its version; every peer must use the same text.
constexpr std::string_view kMarkerDomain = "sevo-mergeable-marker-v1";
static_assert(kMarkerDomain.size() == 24);

constexpr std::array<uint8_t, 4> kMarkerHead = {0x00, 0x53, 0x4D, 0x01};

uint32_t marker_check(const ContainerID& parent, std::string_view key, uint8_t code) {
  support::Bytes input(kMarkerDomain.begin(), kMarkerDomain.end());
  support::Bytes parent_bytes = parent.to_bytes();
  support::write_uleb(input, parent_bytes.size());
  input.insert(input.end(), parent_bytes.begin(), parent_bytes.end());
  support::write_uleb(input, key.size());
  input.insert(input.end(), key.begin(), key.end());
  input.push_back(code);
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a uInt length; feed in pieces so huge keys cannot truncate.
  const uint8_t* p = input.data();
  size_t left = input.size();
  while (left > 0) {
    uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace

SevoValue mergeable_marker(const ContainerID& parent, std::string_view key, ContainerType child) {
  uint8_t code = child.to_byte();
  uint32_t check = marker_check(parent, key, code);
  support::Bytes marker(kMarkerHead.begin(), kMarkerHead.end());
  marker.push_back(code);
  marker.push_back(static_cast<uint8_t>(check >> 16));
  marker.push_back(static_cast<uint8_t>(check >> 8));
  marker.push_back(static_cast<uint8_t>(check));
  return SevoValue(std::move(marker));
}

std::optional<ContainerType> parse_mergeable_marker(const ContainerID& parent, std::string_view key,
                                                    const SevoValue& value) {
  // Markers live only in maps; a marker-shaped value anywhere else is plain
  // data and must not turn into a child of a non-map parent.
  if (parent.container_type() != ContainerType::Map) return std::nullopt;
  const SevoBinaryValue* binary = value.as_binary();
  if (!binary || binary->get().size() != 8) return std::nullopt;
  const support::Bytes& b = binary->get();
  if (!std::equal(kMarkerHead.begin(), kMarkerHead.end(), b.begin()) || b[4] > 5)
    return std::nullopt;
  uint32_t check = marker_check(parent, key, b[4]);
  if (b[5] != static_cast<uint8_t>(check >> 16) || b[6] != static_cast<uint8_t>(check >> 8) ||
      b[7] != static_cast<uint8_t>(check)) {
    return std::nullopt;
  }
  return ContainerType::from_byte(b[4]);
}

SevoValue translate_mergeable_marker_value(const ContainerID& parent, std::string_view key,
                                           SevoValue value) {
  if (auto child = parse_mergeable_marker(parent, key, value)) {
    return SevoValue(ContainerID::new_mergeable(parent, key, *child));
  }
  return value;
}

}  // namespace sevo

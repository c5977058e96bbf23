#pragma once
// Compact 32-bit handle of a container inside one document's arena: the low
// 27 bits index the arena's container list, the top bits carry the type, so
// the type is known without a table lookup.
#include <cstdint>
#include <string>

#include "sevo/common/container_id.h"

namespace sevo {

class ContainerIdx {
 public:
  static constexpr uint32_t kIndexMask = 0x7FFFFFF;

  constexpr ContainerIdx() = default;
  // Requires index < 2^27; a larger index stops the program rather than
  // change the type bits.
  static ContainerIdx from_index_and_type(uint32_t index, ContainerType type);
  static constexpr ContainerIdx from_raw(uint32_t raw) { return ContainerIdx(raw); }

  constexpr uint32_t raw() const { return raw_; }
  constexpr uint32_t to_index() const { return raw_ & kIndexMask; }
  ContainerType get_type() const;
  // The top-bit type tag: 0 Map, 1 List, 2 Text, 3 Tree, 4 MovableList, 5 Counter;
  // unknown kinds read back as their own code with bit 31 set.
  constexpr uint32_t type_tag() const { return raw_ >> 27; }
  constexpr bool is_unknown() const { return (raw_ & 0x80000000U) != 0; }

  // ContainerIdx(Text 1)
  std::string to_string() const;

  friend constexpr bool operator==(ContainerIdx, ContainerIdx) = default;
  friend constexpr auto operator<=>(ContainerIdx, ContainerIdx) = default;

 private:
  explicit constexpr ContainerIdx(uint32_t raw) : raw_(raw) {}
  uint32_t raw_ = 0;
};

}  // namespace sevo

template <>
struct std::hash<sevo::ContainerIdx> {
  size_t operator()(sevo::ContainerIdx idx) const noexcept { return std::hash<uint32_t>()(idx.raw()); }
};

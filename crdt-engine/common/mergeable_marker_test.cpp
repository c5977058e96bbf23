#include "sevo/common/mergeable_marker.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace sevo {
namespace {

TEST(MergeableMarker, LayoutAndCheckBytes) {
  auto parent = ContainerID::root("doc", ContainerType::Map);
  SevoValue marker = mergeable_marker(parent, "k", ContainerType::Text);
  const auto& b = marker.as_binary()->get();
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ((support::Bytes(b.begin(), b.begin() + 5)),
            (support::Bytes{0x00, 0x53, 0x4D, 0x01, 0x02}));
  // The check bytes are the low 24 bits of zlib's CRC-32 over the framed input.
  std::string input = "sevo-mergeable-marker-v1";
  input += '\x05';  // length of the parent's id bytes
  input += std::string(
      "\x80\x03"
      "doc",
      5);  // the root map "doc"
  input += "\x01k";
  input += '\x02';
  uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(input.data()), input.size()));
  EXPECT_EQ(b[5], static_cast<uint8_t>(crc >> 16));
  EXPECT_EQ(b[6], static_cast<uint8_t>(crc >> 8));
  EXPECT_EQ(b[7], static_cast<uint8_t>(crc));
}

TEST(MergeableMarker, OnlyGenuineMarkersTranslate) {
  auto parent = ContainerID::normal(7, 3, ContainerType::Map);
  auto other = ContainerID::normal(7, 4, ContainerType::Map);
  SevoValue marker = mergeable_marker(parent, "k", ContainerType::MovableList);
  EXPECT_EQ(parse_mergeable_marker(parent, "k", marker), ContainerType::MovableList);
  EXPECT_EQ(translate_mergeable_marker_value(parent, "k", marker),
            SevoValue(ContainerID::new_mergeable(parent, "k", ContainerType::MovableList)));

  support::Bytes forged = marker.as_binary()->get();
  forged[4] = 9;  // unknown type code
  support::Bytes longer = marker.as_binary()->get();
  longer.push_back(0);
  const SevoValue ordinary[] = {SevoValue(forged), SevoValue(longer), SevoValue("marker"),
                                SevoValue(),
                                SevoValue(support::Bytes{0x00, 0x53, 0x4D, 0x01, 0x02, 0, 0, 0})};
  for (const auto& v : ordinary) {
    EXPECT_FALSE(parse_mergeable_marker(parent, "k", v));
    EXPECT_EQ(translate_mergeable_marker_value(parent, "k", v), v);
  }
  // Under another key or parent the marker is an ordinary value (barring a 24-bit collision,
  // which these fixed inputs do not hit).
  EXPECT_FALSE(parse_mergeable_marker(parent, "j", marker));
  EXPECT_FALSE(parse_mergeable_marker(other, "k", marker));
  // A marker-shaped value under a parent that is not a map stays plain data.
  auto list = ContainerID::normal(7, 3, ContainerType::List);
  SevoValue list_marker = mergeable_marker(list, "k", ContainerType::Text);
  EXPECT_EQ(translate_mergeable_marker_value(list, "k", list_marker), list_marker);
}

}  // namespace
}  // namespace sevo

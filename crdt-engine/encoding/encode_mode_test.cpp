#include "sevo/encoding/encode_mode.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

TEST(EncodeMode, FromTwoBigEndianBytes) {
  struct Case {
    uint8_t high, low;
    std::optional<EncodeMode> mode;
  };
  std::vector<Case> cases = {
      {0x00, 0x01, EncodeMode::OutdatedRle}, {0x00, 0x02, EncodeMode::OutdatedSnapshot},
      {0x00, 0x03, EncodeMode::FastSnapshot}, {0x00, 0x04, EncodeMode::FastUpdates},
      {0x00, 0xFF, EncodeMode::Auto},         {0x03, 0x00, std::nullopt},
      {0x00, 0x00, std::nullopt},             {0x00, 0x05, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = encode_mode_from_bytes(c.high, c.low);
    if (c.mode) {
      EXPECT_EQ(m, *c.mode);
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error(), SevoError::incompatible_future_encoding_error(static_cast<uint64_t>(c.high) << 8 | c.low));
    }
  }
}

}  // namespace
}  // namespace sevo

#include "morva/app/model/records/accent_rules.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

struct Case {
  uint32_t accent;
  uint32_t dark_emphasis;
  uint32_t light_emphasis;
  uint32_t contrast;
};

TEST(AccentRules, Table) {
  const std::vector<Case> cases = {
      // 0x007AFF: 0+51=51, 122+26.6=148.6->149, 255; light 0, 100.04->100, 209.1->209.
      {kFallbackAccent, 0x3395FF, 0x0064D1, 0xFFFFFF},
      {0x000000, 0x333333, 0x000000, 0xFFFFFF},
      {0xFFFFFF, 0xFFFFFF, 0xD1D1D1, 0x1F1F1F},
      // Yellow: contrast 0.12 × 255 = 30.6 -> 31, 0.12 × 230 = 27.6 -> 28, blue raised to 8.
      {0xFFE600, 0xFFEB33, 0xD1BD00, 0x1F1C08},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accentEmphasisRule(c.accent, true), c.dark_emphasis) << std::hex << c.accent;
    EXPECT_EQ(accentEmphasisRule(c.accent, false), c.light_emphasis) << std::hex << c.accent;
    EXPECT_EQ(accentContrastRule(c.accent, false), c.contrast) << std::hex << c.accent;
    EXPECT_EQ(accentContrastRule(c.accent, true), c.contrast);
  }
  // 0.82 × 25 = 20.5 rounds away from zero.
  EXPECT_EQ(accentEmphasisRule(0x191919, false), 0x151515u);
}

}  // namespace
}  // namespace morva::app::model

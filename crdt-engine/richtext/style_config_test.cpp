#include "sevo/richtext/style_config.h"

#include <gtest/gtest.h>

namespace sevo::richtext {
namespace {

TEST(StyleConfigMap, FlagsOfTheDefaultTable) {
  struct Case {
    const char* key;
    std::optional<uint8_t> mark, unmark;
  };
  const Case cases[] = {
      {"bold", 0x84, 0x84},         {"italic", 0x84, 0x84},       {"underline", 0x84, 0x84},
      {"link", 0x80, 0x86},         {"highlight", 0x80, 0x86},    {"code", 0x80, 0x86},
      {"comment:thread-7", 0x80, 0x86}, {"color", std::nullopt, std::nullopt},
  };
  StyleConfigMap m = StyleConfigMap::default_rich_text_config();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto mark = m.get_style_flag(c.key);
    auto unmark = m.get_style_flag_for_unmark(c.key);
    ASSERT_EQ(mark.has_value(), c.mark.has_value());
    ASSERT_EQ(unmark.has_value(), c.unmark.has_value());
    if (c.mark) {
      EXPECT_EQ(mark->data, *c.mark);
    }
    if (c.unmark) {
      EXPECT_EQ(unmark->data, *c.unmark);
    }
  }
}

TEST(StyleConfigMap, DefaultStyleAndPrefixRules) {
  StyleConfigMap m = StyleConfigMap::default_rich_text_config();
  m.set_default_style(StyleConfig{StyleExpand::Both});
  EXPECT_EQ(m.get_style_flag("color")->data, 0x86);
  EXPECT_EQ(m.get_style_flag_for_unmark("color")->data, 0x80);
  // get() reads the whole key; the flag lookups use the part before ':'.
  EXPECT_EQ(m.get("comment:1")->expand, StyleExpand::Both);
  EXPECT_EQ(m.get_style_flag("comment:1")->data, 0x80);
  // A key starting with ':' is looked up as the empty key.
  m.insert("", StyleConfig{StyleExpand::Before});
  EXPECT_EQ(m.get_style_flag(":x")->data, 0x82);
}

TEST(StyleOp, OrderIgnoresCounterButEqualityDoesNot) {
  StyleOp a{5, 1, 10, "bold", true, {}};
  StyleOp b{5, 1, 11, "bold", true, {}};
  StyleOp c{5, 2, 0, "bold", true, {}};
  EXPECT_FALSE(style_op_less(a, b));
  EXPECT_FALSE(style_op_less(b, a));
  EXPECT_TRUE(style_op_less(a, c));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.is_unmark_value() == false);
  EXPECT_TRUE((StyleOp{1, 1, 1, "b", nullptr, {}}).is_unmark_value());
  EXPECT_TRUE((StyleOp{1, 1, 1, "b", false, {}}).is_unmark_value());
}

TEST(StyleConfigMapDeath, KeyWithColonStops) {
  StyleConfigMap m;
  EXPECT_DEATH(m.insert("a:b", StyleConfig{}), "style key should not contain ':'");
}

}  // namespace
}  // namespace sevo::richtext

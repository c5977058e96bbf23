#include "sevo/changes/style_config.h"

#include <gtest/gtest.h>

#include "sevo/changes/configure.h"

namespace sevo {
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
      EXPECT_EQ(*mark, *c.mark);
    }
    if (c.unmark) {
      EXPECT_EQ(*unmark, *c.unmark);
    }
  }
}

TEST(StyleConfigMap, DefaultStyleAndPrefixRules) {
  StyleConfigMap m = StyleConfigMap::default_rich_text_config();
  m.set_default_style(StyleConfig{StyleExpand::Both});
  EXPECT_EQ(*m.get_style_flag("color"), 0x86);
  EXPECT_EQ(*m.get_style_flag_for_unmark("color"), 0x80);
  // get() reads the whole key; the flag lookups use the part before ':'.
  EXPECT_EQ(m.get("comment:1")->expand, StyleExpand::Both);
  EXPECT_EQ(*m.get_style_flag("comment:1"), 0x80);
  // A key starting with ':' is looked up as the empty key.
  m.insert("", StyleConfig{StyleExpand::Before});
  EXPECT_EQ(*m.get_style_flag(":x"), 0x82);
}

TEST(StyleConfigMap, NewDocumentsStartWithTheDefaultTable) {
  Configure config;
  EXPECT_EQ(config.text_style_config->second.get_style_flag("bold"), 0x84);
  EXPECT_EQ(config.text_style_config->second.get_style_flag_for_unmark("link"), 0x86);
  EXPECT_FALSE(config.text_style_config->second.default_style().has_value());
}

TEST(StyleConfigMapDeath, KeyWithColonStops) {
  StyleConfigMap m;
  EXPECT_DEATH(m.insert("a:b", StyleConfig{}), "style key should not contain ':'");
}

}  // namespace
}  // namespace sevo

#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "support/encoding.h"

namespace support {
namespace {

TEST(Utf8, AcceptsWellFormedOnly) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_TRUE(is_utf8("an ASCII run longer than eight bytes, then \xc3\xa9"));
  for (const char* bad : {"\xff", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xc3", "\x80"}) {
    EXPECT_FALSE(is_utf8(bad)) << to_hex(as_bytes(bad));
  }
}

TEST(Utf8, FirstFaultNamesTheRunAndWhetherTheInputEndedInsideIt) {
  struct Case {
    std::string text;
    size_t index;
    size_t length;
    bool incomplete;
  };
  const Case cases[] = {
      {"a\x80", 1, 1, false},
      {"\xc0\x80", 0, 1, false},                 // overlong
      {"\xe2\x82", 0, 2, true},
      {"\xe2\x82" "a", 0, 2, false},
      {"\xed\xa0\x80", 0, 1, false},             // a surrogate
      {"x\xf0\x9f\x98y", 1, 3, false},
      {"\xf4\x90\x80\x80", 0, 1, false},         // above U+10FFFF
      {"\xf0\x9f\x98", 0, 3, true},
      {"01234567890123456789\xff", 20, 1, false},  // after an ASCII run
  };
  for (const auto& c : cases) {
    auto fault = first_utf8_fault(c.text);
    ASSERT_TRUE(fault) << to_hex(as_bytes(c.text));
    EXPECT_EQ(fault->index, c.index) << to_hex(as_bytes(c.text));
    EXPECT_EQ(fault->length, c.length) << to_hex(as_bytes(c.text));
    EXPECT_EQ(fault->incomplete, c.incomplete) << to_hex(as_bytes(c.text));
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_space(" \t\xe3\x80\x80" "a b" "\xc2\xa0\n"), "a b");
  EXPECT_EQ(trim_unicode_space("\xe2\x80\x8b"), "\xe2\x80\x8b") << "U+200B is not White_Space";
  EXPECT_EQ(trim_unicode_space("\xe2\x80\xa8"), "");
  EXPECT_EQ(trim_unicode_space("\xe2\x80\xaf" "x" "\xe1\x9a\x80"), "x");
}

}  // namespace
}  // namespace support

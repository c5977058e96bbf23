#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json/document.h"
#include "support/json/utf8.h"
#include "support/json/writer.h"

namespace support::json {
namespace {

TEST(Writer, EscapesStringsAsPeersExpect) {
  const std::pair<std::string, std::string> cases[] = {
      {"line\nfeed", R"("line\nfeed")"},
      {"quote\"back\\slash", R"("quote\"back\\slash")"},
      {std::string("\x1b", 1), R"("\u001b")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\b\t\f\r", R"("\b\t\f\r")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& [in, want] : cases) {
    Writer w;
    w.string(in);
    EXPECT_EQ(w.str(), want);
  }
}

TEST(Utf8, RepairReplacesEachBadByteAndKeepsGoodSequences) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xc3", "\xef\xbf\xbd"},                                   // cut short at the end
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(to_valid_utf8(in), out);
    EXPECT_TRUE(is_utf8(to_valid_utf8(in)));
  }
}

TEST(Writer, FloatsUseOneShortestRoundTripForm) {
  const std::pair<double, std::string> cases[] = {
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [v, want] : cases) {
    EXPECT_EQ(format_float(v), want) << v;
    // What is written reads back to the same double.
    auto back = parse_document(want, kSyncRecords);
    ASSERT_TRUE(back) << want;
    EXPECT_EQ(back->get<double>(), v) << want;
  }
}

TEST(Writer, CompactWithNumbersAndNonFiniteAsNull) {
  Writer w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.u64(18446744073709551615ull);
  w.i64(-9223372036854775807 - 1);
  w.f64(std::nan(""));
  w.f64(-std::numeric_limits<double>::infinity());
  w.f64(2);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("b");
  w.boolean(false);
  w.key("c");
  w.null();
  w.end_object();
  EXPECT_EQ(w.str(), R"({"a":[18446744073709551615,-9223372036854775808,null,null,2.0,{},[]],"b":false,"c":null})");
}

TEST(Writer, DocumentKeepsKindsAndPrintsKeysInByteOrder) {
  auto doc = parse_document(R"({"b":1,"a":-1,"\u00e9":[1.0,2e0,-0,1e400],"B":"x","a":2})", kSyncRecords);
  // 1e400 is out of range and refused; check that separately.
  EXPECT_FALSE(doc);
  doc = parse_document(R"({"b":1,"a":-1,"\u00e9":[1.0,2e0,-0,1e-400],"B":"x","a":2})", kSyncRecords);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(to_text(*doc), "{\"B\":\"x\",\"a\":2,\"b\":1,\"\xc3\xa9\":[1.0,2.0,-0.0,0.0]}");
}

}  // namespace
}  // namespace support::json

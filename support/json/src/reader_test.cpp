// The text reader: syntax messages with their positions, number classes,
// strings, nesting limits and skipping.
#include <gtest/gtest.h>

#include <cmath>

#include "support/json/document.h"
#include "support/json/record.h"

namespace support::json {
namespace {

std::string outcome(std::string_view text, const Dialect& d = kSyncRecords) {
  auto doc = parse_document(text, d);
  return doc ? "ok" : doc.error().text();
}

TEST(TextReader, SyntaxErrorsNameTheOffendingPlace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1]\n\n  ]", "trailing characters at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\u00)", "EOF while parsing a string at line 1 column 5"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e99999999999999999999", "number out of range at line 1 column 25"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"{\n  \"a\": }", "expected value at line 2 column 8"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(outcome(text), want) << text;
}

TEST(TextReader, AcceptsWhitespaceEscapesAndTinyNumbers) {
  const std::string ok[] = {
      " \t\r\n{ \"a\" : [ 1 , 2 ] } \n\t ",
      R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")",
      "1e-400",
      "-0.0e-99999999999999999999",
      "\"caf\xc3\xa9 \xf0\x9f\x98\x80\"",
  };
  for (const auto& t : ok) EXPECT_EQ(outcome(t), "ok") << t;
  auto s = read_text<std::string>(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", kSyncRecords);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(TextReader, ClassesNumbers) {
  struct Case {
    std::string text;
    Document::value_t kind;
    double value;
  };
  const Case cases[] = {
      {"0", Document::value_t::number_unsigned, 0},
      {"18446744073709551615", Document::value_t::number_unsigned, 18446744073709551615.0},
      {"18446744073709551616", Document::value_t::number_float, 18446744073709551616.0},
      {"-1", Document::value_t::number_integer, -1},
      {"-9223372036854775808", Document::value_t::number_integer, -9223372036854775808.0},
      {"-9223372036854775809", Document::value_t::number_float, -9223372036854775809.0},
      {"-0", Document::value_t::number_float, -0.0},
      {"1.0", Document::value_t::number_float, 1.0},
      {"1e2", Document::value_t::number_float, 100.0},
      {"2.5E-3", Document::value_t::number_float, 0.0025},
      {"0.1", Document::value_t::number_float, 0.1},
  };
  for (const auto& c : cases) {
    auto doc = parse_document(c.text, kSyncRecords);
    ASSERT_TRUE(doc) << c.text;
    EXPECT_EQ(doc->type(), c.kind) << c.text;
    EXPECT_EQ(doc->get<double>(), c.value) << c.text;
  }
  EXPECT_TRUE(std::signbit(parse_document("-0", kSyncRecords)->get<double>()));
}

TEST(TextReader, NestingLimitIsTheDialects) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(outcome(nested(127), kBodyProtocol), "ok");
  EXPECT_EQ(outcome(nested(128), kBodyProtocol), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(outcome(nested(128), kSyncRecords), "ok");
  EXPECT_EQ(outcome(nested(129), kSyncRecords), "recursion limit exceeded at line 1 column 129");
  // Objects count the same way.
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += R"({"a":)";
  objects += "1" + std::string(128, '}');
  EXPECT_EQ(outcome(objects, kSyncRecords), "ok");
  EXPECT_EQ(outcome(objects, kBodyProtocol), "recursion limit exceeded at line 1 column 636");
}

struct One {
  uint32_t a = 0;
};
const Record<One>& json_descriptor(std::type_identity<One>) {
  static const Record<One> d(struct_name("One"), kLenient, {required<&One::a>("a")});
  return d;
}

TEST(TextReader, SkipsDeepUnknownValuesWithoutRecursing) {
  // Far deeper than any stack would take if skipping recursed; the skipped
  // value does not count against the nesting limit.
  const int depth = 1'000'000;
  std::string text = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"a":7})";
  auto r = read_text<One>(text, kSyncRecords);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->a, 7u);

  std::string objects = R"({"a":1,"x":)";
  for (int i = 0; i < 200000; ++i) objects += R"({"k":[)";
  auto unterminated = read_text<One>(objects, kSyncRecords);
  ASSERT_FALSE(unterminated);
  EXPECT_EQ(unterminated.error().message(), "EOF while parsing a list");

  // Skipping still checks syntax.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"x":[1,],"a":1})", "trailing comma at line 1 column 9"},
      {R"({"x":{"k" 1},"a":1})", "expected `:` at line 1 column 11"},
      {R"({"x":{"k":1,},"a":1})", "trailing comma at line 1 column 13"},
      {R"({"x":[01],"a":1})", "invalid number at line 1 column 8"},
      {R"({"x":"\q","a":1})", "invalid escape at line 1 column 8"},
      {R"({"x":[1 2],"a":1})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":nope,"a":1})", "expected ident at line 1 column 7"},
      // Text that is not UTF-8 is no JSON text, skipped or not; a lone
      // surrogate escape is still grammatical (below).
      {"{\"x\":[\"\xff\"],\"a\":1}", "invalid unicode code point at line 1 column 9"},
  };
  for (const auto& [t, want] : bad) {
    auto e = read_text<One>(t, kSyncRecords);
    ASSERT_FALSE(e) << t;
    EXPECT_EQ(e.error().text(), want) << t;
  }
  EXPECT_TRUE(read_text<One>(R"({"x":"\udc00","a":1})", kSyncRecords));
}

}  // namespace
}  // namespace support::json

#include "sevo/common/value_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace sevo {
namespace {

const std::string kParrot(kContainerValuePrefix);

SevoValue list(std::vector<SevoValue> items) { return SevoValue(std::move(items)); }

// A tree as the core gets it: parsed by the toolkit.
JsonTree tree_of(const std::string& text) {
  return support::json::parse_document(text, kValueJsonDialect).value();
}

// `levels` nested empty arrays, built in memory (deeper than any reader allows).
JsonTree nested_arrays(size_t levels) {
  JsonTree t = JsonTree::array();
  for (size_t i = 1; i < levels; ++i) t = JsonTree::array({std::move(t)});
  return t;
}

TEST(ValueJsonTree, ObjectsSortKeysAndContainersBecomeStrings) {
  SevoValue map = SevoValue::map_from({{"b", 1}, {"a", list({true, SevoValue()})}});
  EXPECT_EQ(support::json::to_text(value_to_json_tree(map)), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(to_json_value(map), value_to_json_tree(map));

  struct Case {
    SevoValue value;
    std::string json;
  };
  const Case cases[] = {
      {SevoValue(std::numeric_limits<double>::quiet_NaN()), "null"},
      {SevoValue(std::numeric_limits<double>::infinity()), "null"},
      {SevoValue(-5), "-5"},
      {SevoValue(1.5), "1.5"},
      {SevoValue(1e20), "1e20"},
      {SevoValue(-0.0), "-0.0"},
      {SevoValue(1e-7), "1e-7"},
      {SevoValue(100.0), "100.0"},
      {SevoValue("a\x01\n/\xC3\xA9"), "\"a\\u0001\\n/\xC3\xA9\""},
      {SevoValue(support::Bytes{1, 2}), "[1,2]"},
      {list({SevoValue(ContainerID::root("page", ContainerType::Map))}),
       "[\"" + kParrot + "cid:root-page:Map\"]"},
      {SevoValue(ContainerID::normal(12, 5, ContainerType::Text)),
       "\"" + kParrot + "cid:5@12:Text\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::json::to_text(value_to_json_tree(c.value)), c.json);
    EXPECT_EQ(to_json(c.value), c.json);
  }
}

TEST(ValueJsonTree, ReadingNumbersAndStrings) {
  struct Case {
    const char* json;
    SevoValue want;
  };
  const Case cases[] = {
      {"18446744073709551615", SevoValue(18446744073709551616.0)},
      {"9223372036854775807", SevoValue(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808", SevoValue(std::numeric_limits<int64_t>::min())},
      {"1.0", SevoValue(1.0)},
      {"1e2", SevoValue(100.0)},
      {"-0", SevoValue(-0.0)},
      {"-9223372036854775809", SevoValue(-9223372036854775808.0)},
      {"null", SevoValue()},
      {"[1,2]", list({1, 2})},
      {R"({"a":{"b":[]}})", SevoValue::map_from({{"a", SevoValue::map_from({{"b", list({})}})}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_tree_to_value(tree_of(c.json)).value(), c.want) << c.json;
    EXPECT_EQ(from_json(c.json).value(), c.want) << c.json;
  }
  // Route one keeps a container string a string; the deserialiser reads the container.
  std::string text = "[\"" + kParrot + "cid:root-page:Map\"]";
  EXPECT_EQ(json_tree_to_value(tree_of(text)).value(),
            list({kParrot + "cid:root-page:Map"}));
  EXPECT_EQ(from_json(text).value(),
            list({SevoValue(ContainerID::root("page", ContainerType::Map))}));
  EXPECT_EQ(from_json("\"\xF0\x9F\xA6\x9C\"").value(), SevoValue("\xF0\x9F\xA6\x9C"));
  EXPECT_EQ(from_json(R"({"a":1,"a":2})").value(), SevoValue::map_from({{"a", 2}}));
  EXPECT_EQ(from_json(" 7 \t\r\n").value(), SevoValue(7));
}

// {"a":{"a":...1}} with `levels` objects.
std::string nested_objects(size_t levels) {
  std::string out;
  for (size_t i = 0; i < levels; ++i) out += "{\"a\":";
  return out + "1" + std::string(levels, '}');
}

TEST(ValueJsonText, MalformedTextIsRefused) {
  const std::pair<std::string, const char*> cases[] = {
      {"\"" + kParrot + "nonsense\"", "Invalid container id"},
      {"\"" + kParrot + "\"", "Invalid container id"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\xC3\"", nullptr},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
      {"[" + nested_objects(128), "recursion limit exceeded at line 1 column 637"},
  };
  for (const auto& [text, message] : cases) {
    auto v = from_json(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().kind(), SevoError::Kind::DecodeError);
    if (message) {
      EXPECT_EQ(v.error().text(), message);
    }
  }
  auto deep_tree = json_tree_to_value(nested_arrays(129));
  ASSERT_FALSE(deep_tree);
  EXPECT_EQ(deep_tree.error().text(), "recursion limit exceeded");
  // As deep as a value may be: read by both routes.
  std::string deepest = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(from_json(deepest).value().get_depth(), kMaxValueDepth);
  EXPECT_EQ(json_tree_to_value(nested_arrays(128)).value().get_depth(), kMaxValueDepth);
}

TEST(ValueJsonText, PrettyLayout) {
  EXPECT_EQ(to_json_pretty(list({1, SevoValue(ValueMap())})), "[\n  1,\n  {}\n]");
  EXPECT_EQ(to_json_pretty(SevoValue::map_from({{"k", list({})}})), "{\n  \"k\": []\n}");
  EXPECT_EQ(to_json(SevoValue::map_from({{"k", "a\"b"}})), R"({"k":"a\"b"})");
  EXPECT_EQ(to_json_pretty(list({SevoValue(support::Bytes{1, 2}), list({SevoValue("\t")})})),
            "[\n  [\n    1,\n    2\n  ],\n  [\n    \"\\t\"\n  ]\n]");
  SevoValue tree = SevoValue::map_from({{"x", list({1.25, "s", true})}});
  EXPECT_EQ(from_json(to_json_pretty(tree)).value(), tree);
}

TEST(ValueJsonText, WrittenTextReadsBackAsTheSameValue) {
  SevoValue tree = SevoValue::map_from(
      {{"list", list({1, -2.5, 1e300, "\xC3\xA9\"\\", SevoValue()})},
       {"nested", SevoValue::map_from({{"", SevoValue::map_from({})}, {"k\n", false}})},
       {"child", SevoValue(ContainerID::normal(UINT64_MAX, INT32_MIN, ContainerType::Tree))},
       {"root", SevoValue(ContainerID::root("a:b", ContainerType::unknown(9)))},
       {"min", SevoValue(std::numeric_limits<int64_t>::min())}});
  EXPECT_EQ(from_json(to_json(tree)).value(), tree);
  EXPECT_EQ(from_json(to_json_pretty(tree)).value(), tree);
}

TEST(ValueJsonText, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  // A value built in code may hold any bytes; the text written stays valid JSON.
  const std::string fffd = "\xEF\xBF\xBD";
  SevoValue value = SevoValue::map_from({{"k\xFF", "a\xC3(\xE2\x82"}});
  EXPECT_EQ(to_json(value), "{\"k" + fffd + "\":\"a" + fffd + "(" + fffd + "\"}");
  EXPECT_EQ(to_json_pretty(value), "{\n  \"k" + fffd + "\": \"a" + fffd + "(" + fffd + "\"\n}");
  EXPECT_TRUE(from_json(to_json(value)));
}

TEST(ValueJsonText, ReadsOneValueInsideLargerText) {
  // A record carrying a value reads it at the cursor and goes on after it.
  std::string text = "[{\"k\":\"" + kParrot + "cid:root-p:Map\"}, 7]";
  support::json::TextSource src(text, kValueJsonDialect);
  ASSERT_TRUE(src.begin_array());
  ASSERT_TRUE(src.next_element().value());
  EXPECT_EQ(read_json_value(src).value(),
            SevoValue::map_from({{"k", SevoValue(ContainerID::root("p", ContainerType::Map))}}));
  ASSERT_TRUE(src.next_element().value());
  EXPECT_EQ(read_json_value(src).value(), SevoValue(7));
  EXPECT_FALSE(src.next_element().value());
  EXPECT_TRUE(src.finish());
  std::string bad_text = "\"" + kParrot + "x\"";
  support::json::TextSource bad(bad_text, kValueJsonDialect);
  EXPECT_EQ(read_json_value(bad).error().message(), "Invalid container id");
}

}  // namespace
}  // namespace sevo

#include "value_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace sevo {
namespace {

const std::string kParrot(kContainerValuePrefix);

SevoValue list(std::vector<SevoValue> items) { return SevoValue(std::move(items)); }

TEST(ValueJsonTree, ObjectsSortKeysAndContainersBecomeStrings) {
  SevoValue map = SevoValue::map_from({{"b", 1}, {"a", list({true, SevoValue()})}});
  EXPECT_EQ(value_to_json_tree(map).dump(), R"({"a":[true,null],"b":1})");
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
      {SevoValue(support::Bytes{1, 2}), "[1,2]"},
      {list({SevoValue(ContainerID::root("page", ContainerType::Map))}),
       "[\"" + kParrot + "cid:root-page:Map\"]"},
      {SevoValue(ContainerID::normal(12, 5, ContainerType::Text)),
       "\"" + kParrot + "cid:5@12:Text\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_to_json_tree(c.value).dump(), c.json);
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
      {"null", SevoValue()},
      {"[1,2]", list({1, 2})},
      {R"({"a":{"b":[]}})", SevoValue::map_from({{"a", SevoValue::map_from({{"b", list({})}})}})},
  };
  for (const auto& c : cases) {
    auto tree = JsonTree::parse(c.json);
    EXPECT_EQ(json_tree_to_value(tree).value(), c.want) << c.json;
    EXPECT_EQ(from_json(c.json).value(), c.want) << c.json;
  }
  // Route one keeps a container string a string; the deserialiser reads the container.
  std::string text = "[\"" + kParrot + "cid:root-page:Map\"]";
  EXPECT_EQ(json_tree_to_value(JsonTree::parse(text)).value(),
            list({kParrot + "cid:root-page:Map"}));
  EXPECT_EQ(from_json(text).value(),
            list({SevoValue(ContainerID::root("page", ContainerType::Map))}));
  EXPECT_EQ(from_json("\"\xF0\x9F\xA6\x9C\"").value(), SevoValue("\xF0\x9F\xA6\x9C"));
  EXPECT_EQ(from_json(R"({"a":1,"a":2})").value(), SevoValue::map_from({{"a", 2}}));
  EXPECT_EQ(from_json(" 7 \t\r\n").value(), SevoValue(7));
}

TEST(ValueJsonText, MalformedTextIsRefused) {
  const std::pair<std::string, const char*> cases[] = {
      {"\"" + kParrot + "nonsense\"", "Invalid container id"},
      {"\"" + kParrot + "\"", "Invalid container id"},
      {"[1,", nullptr},
      {"1 x", nullptr},
      {"", nullptr},
      {"{\"a\":}", nullptr},
      {std::string(200, '[') + std::string(200, ']'), "a SevoValue nested too deeply"},
  };
  for (const auto& [text, message] : cases) {
    auto v = from_json(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().kind(), SevoError::Kind::DecodeError);
    if (message) {
      EXPECT_EQ(v.error().text(), message);
    }
  }
  EXPECT_FALSE(json_tree_to_value(JsonTree::parse(std::string(200, '[') + std::string(200, ']'))));
}

TEST(ValueJsonText, PrettyLayout) {
  EXPECT_EQ(to_json_pretty(list({1, SevoValue(SevoMap())})), "[\n  1,\n  {}\n]");
  EXPECT_EQ(to_json_pretty(SevoValue::map_from({{"k", list({})}})), "{\n  \"k\": []\n}");
  EXPECT_EQ(to_json(SevoValue::map_from({{"k", "a\"b"}})), R"({"k":"a\"b"})");
  SevoValue tree = SevoValue::map_from({{"x", list({1.25, "s", true})}});
  EXPECT_EQ(from_json(to_json_pretty(tree)).value(), tree);
}

}  // namespace
}  // namespace sevo

#include "morva/crdt/structure_json.h"

#include <gtest/gtest.h>

#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;

// JSON text -> engine value -> JSON text, as a field write and read do.
std::string round_trip(std::string_view text) {
  auto value = json_to_sevo_value(parse(text));
  if (!value) return "error: " + value.error().text();
  return support::json::to_text(sevo_value_to_json(*value));
}

TEST(StructureJson, ValuesRoundTripWithWholeNumbersAsIntegers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"\"a\\u00e9\"", "\"a\xc3\xa9\""},
      {"5", "5"},
      {"-7", "-7"},
      {"2.0", "2"},
      {"2.5", "2.5"},
      {"1e3", "1000"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"[1,2.0,[null]]", "[1,2,[null]]"},
      {"{\"b\":1,\"a\":{\"c\":false}}", "{\"a\":{\"c\":false},\"b\":1}"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(round_trip(in), want) << in;
}

TEST(StructureJson, NumbersThatWouldChangeAreRefused) {
  for (std::string_view in : {"9223372036854775808", "18446744073709551615", "1e19", "-1e19", "[1,{\"x\":1e300}]"}) {
    EXPECT_EQ(round_trip(in).rfind("error: encryption error: structure: number ", 0), 0u) << in;
  }
}

TEST(StructureJson, EngineOnlyValuesReadAsNull) {
  const sevo::SevoValue values[] = {
      sevo::SevoValue(std::numeric_limits<double>::infinity()),
      sevo::SevoValue(std::nan("")),
      sevo::SevoValue::binary(support::Bytes{1, 2}),
  };
  for (const auto& v : values) EXPECT_TRUE(sevo_value_to_json(v).is_null());
  EXPECT_EQ(sevo_value_to_json(sevo::SevoValue(1e19)), Json(std::numeric_limits<int64_t>::max()));
}

TEST(StructureJson, EqualityComparesNumbersByValue) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"2", "2.0", true},     {"2", "-2", false},       {"2.5", "2.5", true},
      {"0", "false", false},  {"null", "null", true},   {"\"2\"", "2", false},
      {"[1,2]", "[1,2.0]", true}, {"[1,2]", "[2,1]", false}, {"[1]", "[1,1]", false},
      {"{\"a\":1}", "{\"a\":1.0}", true}, {"{\"a\":1}", "{\"b\":1}", false}, {"{}", "[]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(parse(c.a), parse(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json_equal(parse(c.b), parse(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(StructureJson, MemberOfAnythingButAnObjectIsNull) {
  EXPECT_EQ(json_member(parse("{\"a\":[1]}"), "a"), parse("[1]"));
  EXPECT_TRUE(json_member(parse("{\"a\":1}"), "b").is_null());
  EXPECT_TRUE(json_member(parse("[1]"), "a").is_null());
}

}  // namespace
}  // namespace morva::crdt

#include "sevo/diff/delta_json.h"

#include <gtest/gtest.h>

#include "support/json/document.h"

namespace sevo {
namespace {

using Item = DeltaRopeItem<StringSlice, TextMeta>;

TextMeta bold() {
  TextMeta m;
  m.set("bold", SevoValue(true));
  return m;
}

std::string write(const TextDeltaRope<TextMeta>& rope) { return support::json::to_text(text_delta_to_json_value(rope)); }

TEST(DeltaJsonTest, WritesItemsInOrder) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    const char* json;
  };
  const std::vector<Case> cases = {
      {"empty rope", {}, "[]"},
      {"replace: styled insert, then its delete", {Item::replace(StringSlice("ab"), bold(), 3)},
       R"([{"attributes":{"bold":true},"insert":"ab"},{"delete":3}])"},
      {"retain without styles", {Item::retain(5), Item::replace(StringSlice("x"))}, R"([{"retain":5},{"insert":"x"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextDeltaRope<TextMeta> rope;
    for (const Item& i : c.items) rope.push(i);
    EXPECT_EQ(write(rope), c.json);
  }
  EXPECT_EQ(support::json::to_text(text_meta_to_json_value(TextMeta{})), "{}");
}

TEST(DeltaJsonTest, ReadsItemsByTheFirstKeyTheyHold) {
  struct Case {
    const char* json;
    const char* written;  // nullptr: the read fails
    const char* error = "";
  };
  const std::vector<Case> cases = {
      {R"([{"retain":2,"insert":"x"}])", R"([{"retain":2}])"},
      {R"([{"insert":"x","delete":4}])", R"([{"insert":"x"}])"},
      {R"([{"delete":7,"attributes":7}])", R"([{"delete":7}])"},
      {R"([{"retain":1,"attributes":{"bold":true}},{"retain":2,"attributes":{"bold":true}}])",
       R"([{"attributes":{"bold":true},"retain":3}])"},
      {R"([{"insert":"ab","attributes":{"link":"🦜:cid:root-t:Text"}}])",
       R"([{"attributes":{"link":"🦜:cid:root-t:Text"},"insert":"ab"}])"},
      {R"([{"insert":5}])", nullptr},
      {R"([{"delete":-1}])", nullptr},
      {R"([{"retain":1.5}])", nullptr},
      {R"([{"insert":"x","attributes":[1]}])", nullptr},
      {R"([1])", nullptr, "Invalid delta item: 1"},
      {R"([{"foo":1}])", nullptr, R"(Invalid delta item: {"foo":1})"},
      {R"({"retain":1})", nullptr},
      {R"([{"retain":1}] x)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto rope = text_delta_from_json(c.json);
    if (c.written) {
      ASSERT_TRUE(rope.has_value()) << rope.error();
      EXPECT_EQ(write(*rope), c.written);
    } else {
      ASSERT_FALSE(rope.has_value());
      EXPECT_NE(rope.error().message().find(c.error), std::string::npos) << rope.error();
    }
  }
}

TEST(DeltaJsonTest, StylesReadBack) {
  auto twice = text_meta_from_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(*twice->get("a"), SevoValue(2));
  auto spaced = text_meta_from_json(" \t{}\n");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_TRUE(spaced->is_empty());
  EXPECT_FALSE(text_meta_from_json("{}x").has_value());
  EXPECT_FALSE(text_meta_from_json(R"({"a":"🦜:not an id"})").has_value());
  auto container = text_meta_from_json(R"({"c":"🦜:cid:root-t:Text"})");
  ASSERT_TRUE(container.has_value());
  EXPECT_TRUE(container->get("c")->is_container());
}

}  // namespace
}  // namespace sevo

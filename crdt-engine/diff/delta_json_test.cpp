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
std::string write_seq(const TextSeqDelta& d) { return support::json::to_text(text_seq_delta_to_json_value(d)); }

// A JSON text, what it writes back as after reading (nullptr: the read
// fails) and a text the failure's message holds.
struct ReadCase {
  const char* json;
  const char* written;
  const char* error = "";
};

template <class Read, class Write>
void check_reads(const std::vector<ReadCase>& cases, Read read, Write write_back) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = read(c.json);
    if (c.written) {
      ASSERT_TRUE(value.has_value()) << value.error();
      EXPECT_EQ(write_back(*value), c.written);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_NE(value.error().message().find(c.error), std::string::npos) << value.error();
    }
  }
}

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
  const std::vector<ReadCase> cases = {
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
  check_reads(cases, text_delta_from_json, write);
}

TEST(DeltaJsonTest, StylesReadBack) {
  auto twice = text_meta_from_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(*twice->get("a"), SevoValue(2));
  auto spaced = text_meta_from_json(" \t{}\n");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_TRUE(spaced->is_empty());
  EXPECT_FALSE(text_meta_from_json("{}x").has_value());
  // An error at the very end of the text is located without reading past it.
  for (const char* cut : {"\r", "{", " {\"a\":", "{\"a\"\n"}) EXPECT_FALSE(text_meta_from_json(cut).has_value()) << cut;
  EXPECT_FALSE(text_meta_from_json(R"({"a":"🦜:not an id"})").has_value());
  auto container = text_meta_from_json(R"({"c":"🦜:cid:root-t:Text"})");
  ASSERT_TRUE(container.has_value());
  EXPECT_TRUE(container->get("c")->is_container());
}


// The sequence-delta readers share the item rule with the rope reader but
// keep every item as written, apart from the delta's own normalisation.
TEST(DeltaJsonTest, SequenceDeltaReadsNormalisedAndWritesItemByItem) {
  const std::vector<ReadCase> cases = {
      {"[]", "[]"},
      {R"([{"delete":1},{"delete":2}])", R"([{"delete":3}])"},
      {R"([{"retain":1},{"delete":1},{"insert":"x"}])", R"([{"retain":1},{"insert":"x"},{"delete":1}])"},
      {R"([{"retain":0},{"delete":0}])", R"([{"retain":0},{"delete":0}])"},
      {R"([{"insert":"a"},{"insert":"b"}])", R"([{"insert":"ab"}])"},
      {R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b"}])",
       R"([{"attributes":{"bold":true},"insert":"a"},{"insert":"b"}])"},
      {R"([{"retain":1,"attributes":{"bold":true}},{"retain":2}])",
       R"([{"attributes":{"bold":true},"retain":1},{"retain":2}])"},
      {R"([{"retain":2,"insert":"x"},{"delete":3,"attributes":7}])", R"([{"retain":2},{"delete":3}])"},
      {R"([{"foo":1}])", nullptr, R"(Invalid delta item: {"foo":1})"},
      {R"([1])", nullptr},
      {R"([{"insert":5}])", nullptr},
      {R"({"retain":1})", nullptr},
  };
  check_reads(cases, text_seq_delta_from_json, write_seq);
}

TEST(DeltaJsonTest, SequenceItemReadsOneObject) {
  auto item = text_seq_item_from_json(R"(  {"insert":"héllo","attributes":{"b":1}} )");
  ASSERT_TRUE(item.has_value()) << item.error();
  ASSERT_TRUE(item->is_insert());
  EXPECT_EQ(item->as_insert().value.as_str(), "héllo");
  EXPECT_EQ(item->len(), 5u);
  EXPECT_EQ(support::json::to_text(text_seq_item_to_json_value(*item)), R"({"attributes":{"b":1},"insert":"héllo"})");

  // The message quotes the text it was given, spacing and all.
  const std::string odd = R"( { "foo" : 1 } )";
  auto bad = text_seq_item_from_json(odd);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find("Invalid delta item: " + odd), std::string::npos) << bad.error();
  EXPECT_FALSE(text_seq_item_from_json(R"({"retain":1} {})").has_value());
  EXPECT_FALSE(text_seq_item_from_json("[]").has_value());
}

}  // namespace
}  // namespace sevo

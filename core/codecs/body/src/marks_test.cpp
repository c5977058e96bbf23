#include "morva/codecs/body/marks.h"

#include "morva/codecs/body/mark_history.h"
#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::must_read;
using testing::run_table;

const std::string kMarkTags =
    "one of `bold`, `italic`, `code`, `underline`, `strike`, `link`, `textColor`, `textHighlight`, `comment`";

TEST(InlineMark, TagRules) {
  run_table<BodyInlineMark>({
      {R"({"type":"bold"})", "ok"},
      {R"({"x":[1,{"y":2}],"type":"bold"})", "ok"},
      {R"(["bold"])", "ok"},
      {R"(["bold",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"bold","type":"bold"})", "duplicate field `type`", "", "ok"},
      {R"({"type":"TextHighlight","value":"x"})", "unknown variant `TextHighlight`, expected " + kMarkTags},
      // Only a held value may name the variant by its index.
      {R"({"type":3})", "invalid type: integer `3`, expected variant identifier", "ok",
       "invalid type: integer `3`, expected variant identifier"},
      {R"({"type":9})", "invalid type: integer `9`, expected variant identifier",
       "invalid value: integer `9`, expected variant index 0 <= i < 9",
       "invalid type: integer `9`, expected variant identifier"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":2.5})", "invalid type: floating point `2.5`, expected variant identifier"},
      {R"("bold")", "invalid type: string \"bold\", expected internally tagged enum BodyInlineMark"},
      {"7", "invalid type: integer `7`, expected internally tagged enum BodyInlineMark"},
  });
}

TEST(InlineMark, VariantFields) {
  run_table<BodyInlineMark>({
      {R"({"type":"textHighlight","value":""})", "ok"},
      {R"({"type":"textHighlight","value":null})", "invalid type: null, expected a string"},
      {R"({"type":"textHighlight","value":3})", "invalid type: integer `3`, expected a string"},
      {R"({"type":"textHighlight","note":1})", "missing field `value`"},
      {R"({"type":"textHighlight","value":"a","value":"a"})", "duplicate field `value`", "", "ok"},
      {R"(["textHighlight","yellow"])", "ok"},
      {R"(["textHighlight"])",
       "invalid length 0, expected struct variant BodyInlineMark::TextHighlight with 1 element"},
      {R"(["textHighlight","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"textColor"})", "missing field `value`"},
      {R"({"type":"comment","threadId":7})", "invalid type: integer `7`, expected a string"},
      {R"({"type":"link","href":"u"})", "ok"},
      {R"({"type":"link"})", "missing field `href`"},
      {R"({"type":"link","href":"u","title":"a","title":"b"})", "duplicate field `title`", "", "ok"},
      {R"({"type":"link","href":"u","target":5})", "invalid type: integer `5`, expected a string"},
      {R"(["link","u"])", "ok"},
      {R"(["link"])", "invalid length 0, expected struct variant BodyInlineMark::Link with 5 elements"},
      {R"(["link","u",null,null,null,null,1,2])", "invalid length 7, expected 5 elements in sequence"},
  });
}

TEST(InlineMark, LinkDefaultsDifferFromNull) {
  auto link = [](const std::string& text) { return std::get<inline_mark::Link>(must_read<BodyInlineMark>(text)); };
  const auto bare = link(R"({"type":"link","href":"u"})");
  EXPECT_EQ(bare.target, std::optional<std::string>("_blank"));
  EXPECT_EQ(bare.rel, std::optional<std::string>("noopener noreferrer nofollow"));
  EXPECT_FALSE(bare.css_class.has_value());
  EXPECT_FALSE(bare.title.has_value());
  const auto nulls = link(R"({"type":"link","href":"u","target":null,"rel":"","class":"c"})");
  EXPECT_FALSE(nulls.target.has_value());
  EXPECT_EQ(nulls.rel, std::optional<std::string>(""));
  EXPECT_EQ(nulls.css_class, std::optional<std::string>("c"));
  EXPECT_EQ(link(R"(["link","u"])"), bare);
  EXPECT_NE(bare, nulls);
}

TEST(InlineMark, WrittenFormRoundTrips) {
  const std::vector<BodyInlineMark> marks = {
      inline_mark::Bold{},
      inline_mark::Strike{},
      inline_mark::Link{"https://x/\"q\"", std::nullopt, "r", "c", "t\n"},
      testing::link_to("u"),
      inline_mark::TextColor{"gray"},
      inline_mark::TextHighlight{""},
      inline_mark::Comment{"thread-1"},
  };
  for (const auto& m : marks) {
    const std::string text = write_body_text(m);
    auto back = read_body_text<BodyInlineMark>(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().text();
    EXPECT_EQ(*back, m) << text;
  }
  EXPECT_EQ(write_body_text(BodyInlineMark(inline_mark::Bold{})), R"({"type":"bold"})");
  EXPECT_EQ(write_body_text(BodyInlineMark(testing::link_to("u"))),
            R"({"type":"link","href":"u","target":"_blank","rel":"noopener noreferrer nofollow",)"
            R"("class":null,"title":null})");
}

TEST(InlineMark, CanonicalSetOrdersByWrittenTextAndDropsRepeats) {
  const std::vector<BodyInlineMark> marks = {inline_mark::TextColor{"red"}, inline_mark::Bold{},
                                             inline_mark::Italic{}, inline_mark::Bold{},
                                             inline_mark::Comment{"b"}, inline_mark::Comment{"a"}};
  const auto canon = canonical_mark_set(marks);
  std::vector<std::string> texts;
  for (const auto& m : canon) texts.push_back(write_body_text(m));
  // Reference: sort the written texts, drop equal neighbours.
  std::vector<std::string> expected;
  for (const auto& m : marks) expected.push_back(write_body_text(m));
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(canonical_mark_set(canon), canon);
  EXPECT_TRUE(canonical_mark_set({}).empty());
}

}  // namespace
}  // namespace morva::codecs::body

// Inline marks: the JSON contract in both directions and the projected views.
#include "morva/crdt/inline_mark.h"

#include <gtest/gtest.h>

namespace morva::crdt {
namespace {

using sevo_textkit_compat::mark_kind_and_value;
using sevo_textkit_compat::projected_mark_attributes;
using Json = support::json::Document;

TEST(InlineMark, ReadsAndWritesEveryKind) {
  struct Case {
    const char* in;
    const char* out;  // the written form of what was read
  };
  const Case cases[] = {
      {R"({"type":"bold"})", R"({"type":"bold"})"},
      {R"({"href":"h","type":"bold","value":"x"})", R"({"type":"bold"})"},
      {R"({"type":"italic"})", R"({"type":"italic"})"},
      {R"({"type":"code"})", R"({"type":"code"})"},
      {R"({"type":"underline"})", R"({"type":"underline"})"},
      {R"({"type":"strike"})", R"({"type":"strike"})"},
      {R"({"type":"link","href":"h"})",
       R"({"type":"link","href":"h","target":"_blank","rel":"noopener noreferrer nofollow","class":null,"title":null})"},
      {R"({"type":"link","href":"h","target":null,"rel":"r","class":"c","title":"t","x":1})",
       R"({"type":"link","href":"h","target":null,"rel":"r","class":"c","title":"t"})"},
      {R"({"value":"red","type":"textColor","color":"x"})", R"({"type":"textColor","value":"red"})"},
      {R"({"type":"textHighlight","value":"y"})", R"({"type":"textHighlight","value":"y"})"},
      {R"({"type":"comment","threadId":"t-1"})", R"({"type":"comment","threadId":"t-1"})"},
      {R"(["link","h"])",
       R"({"type":"link","href":"h","target":"_blank","rel":"noopener noreferrer nofollow","class":null,"title":null})"},
      {R"(["textColor","v"])", R"({"type":"textColor","value":"v"})"},
  };
  for (const Case& c : cases) {
    auto m = read_mark(c.in);
    ASSERT_TRUE(m) << c.in << ": " << m.error().text();
    EXPECT_EQ(mark_json(*m), c.out) << c.in;
    EXPECT_EQ(*read_mark(mark_json(*m)), *m);
  }
}

TEST(InlineMark, RejectsMalformedMarks) {
  const char* cases[] = {
      R"({"type":"Bold"})",
      R"({"type":"textcolor","value":"x"})",
      R"({"href":"h"})",
      R"({"type":"link"})",
      R"({"type":"link","href":null})",
      R"({"type":"link","href":5})",
      R"({"type":"bold","type":"bold"})",
      R"({"type":"link","href":"a","href":"b"})",
      R"({"type":"textColor"})",
      R"({"type":"textColor","value":null})",
      R"({"type":"comment","threadid":"t"})",
      R"(["link"])",
  };
  for (const char* c : cases) EXPECT_FALSE(read_mark(c)) << c;
  EXPECT_NE(read_mark(R"({"type":"Bold"})").error().text().find("`bold`, `italic`, `code`"), std::string::npos);
}

TEST(InlineMark, WriterEscapesOnlyWhatJsonNeeds) {
  BodyInlineMark link = marks::Link{"a/b", std::nullopt, std::nullopt, std::nullopt, "x\ny\x01\xC3\xA9\"\\"};
  EXPECT_EQ(mark_json(link),
            "{\"type\":\"link\",\"href\":\"a/b\",\"target\":null,\"rel\":null,\"class\":null,"
            "\"title\":\"x\\ny\\u0001\xC3\xA9\\\"\\\\\"}");
}

TEST(InlineMark, EqualityIsPerVariantAndField) {
  marks::Link a = marks::Link{.href = "h"};
  marks::Link b = marks::Link{.href = "h"};
  b.target = std::nullopt;
  EXPECT_NE(BodyInlineMark(a), BodyInlineMark(b));
  b.target = "";
  EXPECT_NE(BodyInlineMark(a), BodyInlineMark(b));
  EXPECT_NE(BodyInlineMark(marks::TextColor{"x"}), BodyInlineMark(marks::TextHighlight{"x"}));
  EXPECT_EQ(BodyInlineMark(marks::Bold{}), BodyInlineMark(marks::Bold{}));
}

TEST(InlineMark, ProjectedViews) {
  marks::Link link{"h", "_blank", std::nullopt, "c", std::nullopt};
  auto attrs = projected_mark_attributes(link);
  std::vector<BodyProjectionV2Attribute> expected{
      {"class", "c"}, {"href", "h"}, {"rel", nullptr}, {"target", "_blank"}, {"title", nullptr}};
  EXPECT_EQ(attrs, expected);
  link.href.clear();
  EXPECT_TRUE(projected_mark_attributes(link).empty());
  EXPECT_EQ(projected_mark_attributes(marks::Comment{"t"}),
            (std::vector<BodyProjectionV2Attribute>{{"threadId", "t"}}));
  EXPECT_TRUE(projected_mark_attributes(marks::Italic{}).empty());

  using KV = std::pair<std::string, std::optional<std::string>>;
  EXPECT_EQ(mark_kind_and_value(marks::TextHighlight{"yellow"}), KV("textHighlight", "yellow"));
  EXPECT_EQ(mark_kind_and_value(marks::TextHighlight{""}), KV("textHighlight", std::nullopt));
  EXPECT_EQ(mark_kind_and_value(marks::Underline{}), KV("underline", std::nullopt));
}

}  // namespace
}  // namespace morva::crdt

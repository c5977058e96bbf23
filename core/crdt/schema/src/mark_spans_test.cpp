// Mark spans: the stored form and the range operations, including spans at
// the top of the 32-bit range.
#include "morva/crdt/mark_spans.h"

#include <gtest/gtest.h>

namespace morva::crdt::sevo_textkit_compat {
namespace {

const BodyInlineMark kBold = marks::Bold{};
const BodyInlineMark kItalic = marks::Italic{};
using Marks = std::vector<BodyInlineMark>;
using Spans = std::vector<MarkSpan>;

sevo_body::StoredAttrs stored(sevo_body::BlockAttrValue v) { return {{std::string(kMarksKey), std::move(v)}}; }

TEST(MarkSpans, ReadsTheStoredForm) {
  EXPECT_TRUE(read_mark_spans({})->empty());
  EXPECT_TRUE(read_mark_spans(stored(true))->empty());
  EXPECT_TRUE(read_mark_spans(stored(std::string("[]")))->empty());
  auto spans = read_mark_spans(stored(std::string(
      R"( [{"marks":[{"type":"link","href":"h"}],"lengthUtf16":4294967295,"startUtf16":2,"x":1}] )")));
  ASSERT_TRUE(spans) << spans.error().text();
  ASSERT_EQ(spans->size(), 1u);
  EXPECT_EQ((*spans)[0].lengthUtf16, 4294967295u);
  EXPECT_EQ(std::get<marks::Link>((*spans)[0].marks[0]).target, "_blank");

  for (const char* bad : {"", "null", "[] []", "{}", R"([{"startUtf16":-1,"lengthUtf16":1,"marks":[]}])",
                          R"([{"startUtf16":4294967296,"lengthUtf16":1,"marks":[]}])",
                          R"([{"startUtf16":1.5,"lengthUtf16":1,"marks":[]}])",
                          R"([{"startUtf16":1,"lengthUtf16":1}])",
                          R"([{"startUtf16":1,"startUtf16":1,"lengthUtf16":1,"marks":[]}])"}) {
    auto r = read_mark_spans(stored(std::string(bad)));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), SevoTextKitCompatError::Kind::kMalformedPersistedMarks);
    EXPECT_EQ(r.error().text().rfind("sevo textkit: malformed persisted marks: ", 0), 0u);
  }
}

TEST(MarkSpans, Segments) {
  struct Case {
    uint32_t n;
    Spans in;
    Spans out;
  };
  const Case cases[] = {
      {10, {{2, 2, {kBold}}}, {{0, 2, {}}, {2, 2, {kBold}}, {4, 6, {}}}},
      {5, {}, {{0, 5, {}}}},
      {0, {{0, 3, {kBold}}}, {}},
      {10, {{8, 12, {kBold}}}, {{0, 8, {}}, {8, 2, {kBold}}}},
      {9, {{0, 6, {kBold}}, {3, 6, {kItalic}}}, {{0, 3, {kBold}}, {3, 3, {kBold}}, {6, 3, {kItalic}}}},
      // An end past 2^32 - 1 saturates instead of wrapping to a small offset.
      {10, {{4, 4294967295u, {kBold}}}, {{0, 4, {}}, {4, 6, {kBold}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(segment_mark_spans(c.n, c.in), c.out) << c.n;
}

TEST(MarkSpans, SetsAndClearsOverRanges) {
  marks::Link link = marks::Link{.href = "h"};
  marks::Link other_target = link;
  other_target.target = "_self";
  struct Case {
    Spans in;
    uint32_t a, b;
    BodyInlineMark mark;
    bool add;
    Spans out;
  };
  const Case cases[] = {
      {{}, 2, 5, kBold, true, {{2, 3, {kBold}}}},
      {{{0, 6, {kBold}}}, 0, 4, kItalic, true, {{0, 4, {kBold, kItalic}}, {4, 2, {kBold}}}},
      {{{0, 6, {kBold}}}, 2, 4, kBold, true, {{0, 6, {kBold}}}},
      {{{0, 6, {kBold}}}, 2, 4, kBold, false, {{0, 2, {kBold}}, {4, 2, {kBold}}}},
      {{{0, 6, {link}}}, 0, 6, other_target, false, {{0, 6, {link}}}},
      {{{0, 6, {kBold}}}, 3, 3, kItalic, true, {{0, 6, {kBold}}}},
      {{{0, 2, {}}, {2, 2, {kBold}}}, 5, 1, kItalic, true, {{2, 2, {kBold}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_mark_in_range(c.in, c.a, c.b, c.mark, c.add), c.out) << c.a << ".." << c.b;
  }
}

TEST(MarkSpans, CoalescesOnlyTouchingListNeighbours) {
  struct Case {
    Spans in;
    Spans out;
  };
  const Case cases[] = {
      {{{0, 2, {kBold}}, {2, 3, {kBold}}}, {{0, 5, {kBold}}}},
      {{{0, 2, {kBold, kItalic}}, {2, 2, {kItalic, kBold}}}, {{0, 2, {kBold, kItalic}}, {2, 2, {kItalic, kBold}}}},
      {{{0, 2, {kBold}}, {3, 2, {kBold}}}, {{0, 2, {kBold}}, {3, 2, {kBold}}}},
      {{{2, 3, {kBold}}, {0, 2, {kBold}}}, {{2, 3, {kBold}}, {0, 2, {kBold}}}},
      {{{0, 1, {}}, {1, 1, {}}}, {{0, 2, {}}}},
      // Near 2^32: an end that would wrap to 0 does not touch a span at 0,
      // and a joined length that would pass 2^32 - 1 keeps the spans apart.
      {{{4294967295u, 1, {kBold}}, {0, 3, {kBold}}}, {{4294967295u, 1, {kBold}}, {0, 3, {kBold}}}},
      {{{0, 4294967295u, {kBold}}, {4294967295u, 5, {kBold}}},
       {{0, 4294967295u, {kBold}}, {4294967295u, 5, {kBold}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(coalesce_mark_spans(c.in), c.out);
}

TEST(MarkSpans, JsonRoundTrip) {
  Spans spans{{0, 5, {kBold}}, {5, 1, {marks::Comment{"t"}}}};
  const std::string text = mark_spans_json(spans);
  EXPECT_EQ(text, R"([{"startUtf16":0,"lengthUtf16":5,"marks":[{"type":"bold"}]},)"
                  R"({"startUtf16":5,"lengthUtf16":1,"marks":[{"type":"comment","threadId":"t"}]}])");
  EXPECT_EQ(*read_mark_spans(stored(text)), spans);
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat

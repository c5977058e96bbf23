// Format commands, canonical mark order, span splitting and splicing, mark
// history runs and the comment anchor fingerprint.
#include "morva/crdt/mark_edits.h"

#include <gtest/gtest.h>

#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

const BodyInlineMark kBold = marks::Bold{};
const BodyInlineMark kItalic = marks::Italic{};
const BodyInlineMark kCode = marks::Code{};
const BodyInlineMark kUnderline = marks::Underline{};
using Spans = std::vector<MarkSpan>;
using Marks = std::vector<BodyInlineMark>;

TEST(ApplyMarkOverRange, SetsAndRemovesByKind) {
  const BodyInlineMark link_a = marks::Link{.href = "a"};
  const BodyInlineMark link_b = marks::Link{.href = "b"};
  struct Case {
    Spans in;
    uint32_t n, c, e;
    BodyInlineMark mark;
    bool set;
    Spans out;
  };
  const Case cases[] = {
      {{}, 10, 2, 5, kBold, true, {{2, 3, {kBold}}}},
      {{{2, 3, {kBold}}}, 10, 0, 10, kItalic, true, {{0, 2, {kItalic}}, {2, 3, {kBold, kItalic}}, {5, 5, {kItalic}}}},
      {{{0, 10, {kBold}}}, 10, 2, 4, kCode, true, {{0, 2, {kBold}}, {2, 2, {kCode}}, {4, 6, {kBold}}}},
      {{{0, 10, {kCode}}}, 10, 2, 4, kBold, true, {{0, 10, {kCode}}}},
      {{{0, 10, {link_a}}}, 10, 0, 10, link_b, true, {{0, 10, {link_b}}}},
      {{{0, 10, {kBold}}}, 10, 3, 4, kBold, false, {{0, 3, {kBold}}, {4, 6, {kBold}}}},
      {{{0, 10, {link_a, kBold}}}, 10, 0, 10, link_b, false, {{0, 10, {kBold}}}},
      {{{0, 10, {kBold}}}, 10, 8, 20, kItalic, true, {{0, 8, {kBold}}, {8, 2, {kBold, kItalic}}}},
      {{{0, 4, {kBold}}, {6, 4, {kBold}}}, 10, 4, 6, kBold, true, {{0, 10, {kBold}}}},
      {{{0, 30, {kBold}}, {2, 1, {kItalic}}}, 10, 5, 5, kItalic, true, {{0, 30, {kBold}}, {2, 1, {kItalic}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_mark_over_range(c.in, c.n, c.c, c.e, c.mark, c.set), c.out) << c.c << ".." << c.e;
  }
}

TEST(CanonicalMarks, OrderedByJsonWithoutRepeats) {
  EXPECT_EQ(canonical_mark_set({kItalic, kBold, kItalic}), (Marks{kBold, kItalic}));
  EXPECT_EQ(canonical_mark_set({kUnderline, kCode}), (Marks{kCode, kUnderline}));
  EXPECT_EQ(canonical_mark_set({marks::Link{.href = "z"}, marks::Link{.href = "a"}}), (Marks{marks::Link{.href = "a"}, marks::Link{.href = "z"}}));
  EXPECT_EQ(canonical_mark_set({kUnderline, marks::TextHighlight{"red"}, marks::TextColor{"red"}, marks::Strike{},
                             marks::Link{.href = "h"}, kItalic, marks::Comment{"t"}, kCode, kBold}),
            (Marks{kBold, kCode, marks::Comment{"t"}, kItalic, marks::Link{.href = "h"}, marks::Strike{},
                   marks::TextColor{"red"}, marks::TextHighlight{"red"}, kUnderline}));
}

TEST(SpanSplitting, FromBeforeAndSplice) {
  EXPECT_EQ(mark_spans_from({{2, 6, {kBold}}}, 5, 0), (Spans{{0, 3, {kBold}}}));
  EXPECT_EQ(mark_spans_from({{2, 6, {kBold}}}, 5, 10), (Spans{{10, 3, {kBold}}}));
  EXPECT_TRUE(mark_spans_from({{0, 5, {kBold}}}, 5, 0).empty());
  EXPECT_EQ(mark_spans_before({{2, 6, {kBold}}}, 5), (Spans{{2, 3, {kBold}}}));
  EXPECT_TRUE(mark_spans_before({{2, 6, {kBold}}}, 2).empty());

  EXPECT_EQ(splice_mark_spans({{0, 10, {kBold}}}, 3, 2, 4, {kBold}), (Spans{{0, 12, {kBold}}}));
  EXPECT_EQ(splice_mark_spans({{0, 10, {kBold}}}, 3, 2, 0, {kBold}), (Spans{{0, 8, {kBold}}}));
  EXPECT_EQ(splice_mark_spans({{0, 10, {kBold}}}, 3, 0, 2, {}), (Spans{{0, 3, {kBold}}, {5, 7, {kBold}}}));
  EXPECT_EQ(splice_mark_spans({{0, 2, {kItalic, kBold}}, {2, 2, {kBold, kItalic}}}, 10, 0, 0, {}),
            (Spans{{0, 4, {kItalic, kBold}}}));
  // Spans near the top of the range are shifted without wrapping.
  auto big = splice_mark_spans({{4294967290u, 5, {kBold}}}, 0, 0, 100, {});
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].startUtf16, 4294967295u);
}

TEST(SpanSplitting, CanonicalSpansAndHistory) {
  EXPECT_EQ(canonical_mark_spans(10, {{2, 2, {kBold}}}), (Spans{{0, 2, {}}, {2, 2, {kBold}}, {4, 6, {}}}));
  EXPECT_TRUE(canonical_mark_spans(0, {{0, 2, {kBold}}}).empty());

  EXPECT_TRUE(mark_history_spans("one two three", {{0, 3, {kBold}}}, {{0, 3, {kBold}}}).empty());
  auto bolded = mark_history_spans("one two three", {}, {{4, 3, {kBold}}});
  EXPECT_EQ(bolded, (std::vector<P3MarkHistorySpan>{{4, 3, "two", {kBold}, {}}}));
  auto changed = mark_history_spans("hello world", {{0, 5, {kBold}}}, {{0, 2, {kItalic}}, {2, 3, {kItalic}}});
  EXPECT_EQ(changed, (std::vector<P3MarkHistorySpan>{{0, 5, "hello", {kItalic}, {kBold}}}));
  EXPECT_EQ(support::json::write_text(bolded[0]),
            R"({"startUtf16":4,"lengthUtf16":3,"expectedText":"two","expectedMarks":[{"type":"bold"}],"restoreMarks":[]})");
}

std::string empty_fingerprint() {
  return support::base64_encode(support::TaggedSha256(kCommentAnchorMarksTag).field(std::string_view("[]")).finish());
}

TEST(CommentAnchorFingerprint, RelativeSortedAndWithoutOwnThread) {
  const std::string none = *comment_anchor_marks_fingerprint({}, 0, 10, std::nullopt);
  EXPECT_EQ(none, empty_fingerprint());
  EXPECT_EQ(none.size(), 44u);
  const BodyInlineMark own = marks::Comment{"t1"};
  const BodyInlineMark other = marks::Comment{"t2"};
  EXPECT_EQ(*comment_anchor_marks_fingerprint({{0, 10, {own}}}, 0, 10, std::string("t1")), none);
  EXPECT_NE(*comment_anchor_marks_fingerprint({{0, 10, {other}}}, 0, 10, std::string("t1")), none);
  EXPECT_NE(*comment_anchor_marks_fingerprint({{0, 10, {own}}}, 0, 10, std::nullopt), none);

  EXPECT_EQ(*comment_anchor_marks_fingerprint({{12, 3, {kBold}}}, 10, 10, std::nullopt),
            *comment_anchor_marks_fingerprint({{102, 3, {kBold}}}, 100, 10, std::nullopt));
  EXPECT_EQ(*comment_anchor_marks_fingerprint({{0, 5, {kItalic, kBold}}}, 0, 5, std::nullopt),
            *comment_anchor_marks_fingerprint({{0, 5, {kBold, kItalic}}}, 0, 5, std::nullopt));
  EXPECT_EQ(*comment_anchor_marks_fingerprint({{0, 5, {kBold}}}, 5, 5, std::nullopt), none);

  EXPECT_EQ(comment_anchor_marks_fingerprint({}, 4294967286u, 10, std::nullopt).error(),
            SevoTextKitCompatError::invalid_rich_edit("comment anchor UTF-16 range overflow"));
  EXPECT_TRUE(comment_anchor_marks_fingerprint({}, 4294967286u, 9, std::nullopt));
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat

#include "morva/codecs/body/mark_history.h"

#include "morva/codecs/body/rich_edit.h"
#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

// Mark plans stand inside commands and are read from held values.
TEST(MarkPlan, SpansAndBlocks) {
  run_table<BodyMarkPlanSpan>({
      {R"({"startUtf16":0,"lengthUtf16":5,"active":true})", "ok"},
      {R"({"startUtf16":0,"lengthUtf16":5,"active":true,"markOverride":null,"x":[{}]})", "ok"},
      {R"([0,5,true])", "ok"},
      {R"([0,5,true,null])", "ok"},
      {R"([0,5,true,null,1])", "trailing characters", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array"},
      {R"([0])", "invalid length 1, expected struct BodyMarkPlanSpan with 4 elements"},
      {R"({"startUtf16":0,"lengthUtf16":5,"active":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"startUtf16":0,"lengthUtf16":5,"active":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"startUtf16":0,"lengthUtf16":5,"active":true,"markOverride":null,"markOverride":null})",
       "duplicate field `markOverride`", "", "ok"},
      // Inside a held value the override's tag may be an index.
      {R"({"startUtf16":0,"lengthUtf16":5,"active":true,"markOverride":{"type":0}})",
       "invalid type: integer `0`, expected variant identifier", "ok", "invalid type: integer `0`, expected variant identifier"},
  });
  run_table<BodyMarkPlanBlock>({
      {R"({"handle":"h","expectedText":"abc","spans":[]})", "ok"},
      {R"(["h","abc",[]])", "ok"},
      {R"(["h","abc",[],1])", "trailing characters", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"(["h","abc"])", "invalid length 2, expected struct BodyMarkPlanBlock with 3 elements"},
      {R"({"handle":"h","expectedText":"abc"})", "missing field `spans`"},
  });
}

TEST(MarkPlan, InsideCommandHeldRules) {
  // In a command the over-long array form counts its elements.
  run_table<BodyRichEdit>({
      {R"({"type":"setMarkPlan","mark":{"type":"bold"},"blocks":[["h","t",[[0,5,true,null,1]]]]})",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"type":"setMarkPlan","mark":{"type":"bold"},"blocks":[["h","t",[[0,5,true,{"type":8,"threadId":"x"}]]]]})",
       "ok"},
  });
}

const std::string kSpanKeys = "one of `startUtf16`, `lengthUtf16`, `expectedText`, `expectedMarks`, `restoreMarks`";
const std::string kPayloadKeys = "one of `version`, `capabilityId`, `blocks`, `selection`";

TEST(MarkHistory, PayloadReadRules) {
  const std::string span = R"({"startUtf16":0,"lengthUtf16":2,"expectedText":"ab","expectedMarks":[],)"
                           R"("restoreMarks":[{"type":"bold"}]})";
  const std::string blocks = R"([{"handle":"h","spans":[)" + span + "]}]";
  run_table<P3MarkHistoryPayload>({
      {R"({"version":1,"capabilityId":"c","blocks":)" + blocks + R"(,"selection":{"handle":"h","offsetUtf16":0}})",
       "ok"},
      {R"({"selection":["h",0],"blocks":[],"capabilityId":"c","version":2})", "ok"},
      {R"({"version":1,"capabilityId":"c"})", "missing field `blocks`"},
      {R"({"version":1,"capabilityId":"c","blocks":[],"selection":null})",
       "invalid type: null, expected struct BodyEditorSelection"},
      {R"({"version":1,"capabilityId":"c","blocks":[],"selection":["h",0],"x":1})",
       "unknown field `x`, expected " + kPayloadKeys},
      {R"([1,"c",[]])", "invalid length 3, expected struct P3MarkHistoryPayload with 4 elements"},
      {R"({"version":1,"capabilityId":"c","blocks":[{"handle":"h","spans":[],"x":1}],"selection":["h",0]})",
       "unknown field `x`, expected `handle` or `spans`"},
      {R"({"version":1,"capabilityId":"c","blocks":[{"handle":"h","spans":[{"startUtf16":4294967296}]}],)"
       R"("selection":["h",0]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":1,"capabilityId":"c","blocks":[{"handle":"h","spans":[{"startUtf16":1.5}]}],"selection":["h",0]})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"version":1,"capabilityId":"c","blocks":[{"handle":"h","spans":[{"note":0}]}],"selection":["h",0]})",
       "unknown field `note`, expected " + kSpanKeys},
      {R"({"version":1,"capabilityId":"c","blocks":[{"handle":"h","spans":[[0,2,"ab",null,[]]]}],"selection":["h",0]})",
       "invalid type: null, expected a sequence"},
      // Mark lists in the payload are read from text: the tag must be a name.
      {R"({"version":1,"capabilityId":"c","blocks":[{"handle":"h","spans":[[0,2,"ab",[{"type":0}],[]]]}],)"
       R"("selection":["h",0]})",
       "invalid type: integer `0`, expected variant identifier", "ok",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"version":1,"capabilityId":"c","blocks":[{"handle":"h","spans":[[0,2,"ab",["bold"],[]]]}],)"
       R"("selection":["h",0]})",
       "invalid type: string \"bold\", expected internally tagged enum BodyInlineMark"},
      {R"({"version":1,"capabilityId":"c","blocks":[],"selection":["h",0]})" "\n", "ok"},
      {R"({"version":1,"capabilityId":"c","blocks":[],"selection":["h",0]}{})",
       "trailing characters at line 1 column 65", "trailing characters at line 1 column 65",
       "trailing characters at line 1 column 65"},
      {"", "EOF while parsing a value at line 1 column 0", "EOF while parsing a value at line 1 column 0",
       "EOF while parsing a value at line 1 column 0"},
  });
}

inline_mark::Link no_target_link() {
  auto l = testing::link_to("u");
  l.target.reset();
  return l;
}

P3MarkHistoryPayload sample_payload() {
  P3MarkHistoryPayload p;
  p.capabilityId = "Y2FwYWJpbGl0eS1pZC0zMi1ieXRlcy1sb25nLi4uLi4=";
  p.blocks = {{"h1",
               {{0, 2, "ab", {inline_mark::Bold{}}, {}},
                {5, 1, "\"", {no_target_link()}, {inline_mark::Comment{"t"}}}}},
              {"h2", {}}};
  p.selection = {"h1", 3};
  return p;
}

TEST(MarkHistory, PayloadWriterIsExactAndRoundTrips) {
  const auto p = sample_payload();
  const std::string text = write_mark_history_payload(p);
  EXPECT_EQ(text,
            R"({"version":1,"capabilityId":"Y2FwYWJpbGl0eS1pZC0zMi1ieXRlcy1sb25nLi4uLi4=","blocks":[)"
            R"({"handle":"h1","spans":[{"startUtf16":0,"lengthUtf16":2,"expectedText":"ab",)"
            R"("expectedMarks":[{"type":"bold"}],"restoreMarks":[]},{"startUtf16":5,"lengthUtf16":1,)"
            R"("expectedText":"\"","expectedMarks":[{"type":"link","href":"u","target":null,)"
            R"("rel":"noopener noreferrer nofollow","class":null,"title":null}],)"
            R"("restoreMarks":[{"type":"comment","threadId":"t"}]}]},{"handle":"h2","spans":[]}],)"
            R"("selection":{"handle":"h1","offsetUtf16":3}})");
  auto back = read_mark_history_payload(support::as_bytes(text));
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, p);
}

TEST(MarkSpans, StoredListRoundTrips) {
  const std::vector<MarkSpan> spans = {{0, 3, {}}, {3, 4, {inline_mark::Italic{}, inline_mark::TextColor{"red"}}}};
  const std::string text = write_mark_spans(spans);
  EXPECT_EQ(text, R"([{"startUtf16":0,"lengthUtf16":3,"marks":[]},{"startUtf16":3,"lengthUtf16":4,)"
                  R"("marks":[{"type":"italic"},{"type":"textColor","value":"red"}]}])");
  auto back = read_mark_spans(support::as_bytes(text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, spans);
  run_table<std::vector<MarkSpan>>({
      {R"([{"startUtf16":0,"lengthUtf16":1,"marks":[],"extra":{"a":[]}}])", "ok"},
      {R"({"startUtf16":0})", "invalid type: map, expected a sequence"},
      {R"([[0,1,[],2]])", "trailing characters", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"([[0,1]])", "invalid length 2, expected struct MarkSpan with 3 elements"},
      {R"([[0,1,[5]]])", "invalid type: integer `5`, expected internally tagged enum BodyInlineMark"},
  });
  // Bytes that are not UTF-8 are refused where a string is read.
  const support::Bytes bad = {'[', '[', '0', ',', '1', ',', '[', '[', '"', 0xff, '"', ']', ']', ']', ']'};
  EXPECT_FALSE(read_mark_spans(bad).has_value());
}

}  // namespace
}  // namespace morva::codecs::body

namespace morva::codecs::body {
namespace {

// Property: any list of mark spans, with marks of every variant and strings
// that need escapes, reads back from its written form unchanged.
TEST(MarkSpans, WrittenListsReadBack) {
  uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  const std::string alphabet[] = {"a", "\"", "\\", "\n", "\u00e9", "\U0001F600", "\x01", "/"};
  auto text = [&] {
    std::string s;
    for (int n = static_cast<int>(next() % 5); n > 0; --n) s += alphabet[next() % 8];
    return s;
  };
  auto maybe = [&]() -> std::optional<std::string> {
    if (next() % 3 == 0) return std::nullopt;
    return text();
  };
  auto mark = [&]() -> BodyInlineMark {
    switch (next() % 9) {
      case 0: return inline_mark::Bold{};
      case 1: return inline_mark::Italic{};
      case 2: return inline_mark::Code{};
      case 3: return inline_mark::Underline{};
      case 4: return inline_mark::Strike{};
      case 5: {
        inline_mark::Link l;
        l.href = text();
        l.target = maybe();
        l.rel = maybe();
        l.css_class = maybe();
        l.title = maybe();
        return l;
      }
      case 6: return inline_mark::TextColor{text()};
      case 7: return inline_mark::TextHighlight{text()};
      default: return inline_mark::Comment{text()};
    }
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<MarkSpan> spans;
    for (int n = static_cast<int>(next() % 4); n > 0; --n) {
      MarkSpan s{next() * 131071u, next(), {}};
      for (int m = static_cast<int>(next() % 4); m > 0; --m) s.marks.push_back(mark());
      spans.push_back(std::move(s));
    }
    const std::string written = write_mark_spans(spans);
    auto back = read_mark_spans(support::as_bytes(written));
    ASSERT_TRUE(back.has_value()) << written << ": " << back.error().text();
    EXPECT_EQ(*back, spans) << written;
  }
}

}  // namespace
}  // namespace morva::codecs::body

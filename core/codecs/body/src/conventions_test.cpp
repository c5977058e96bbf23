#include "morva/codecs/body/conventions.h"

#include "morva/codecs/body/rich_edit.h"
#include "morva/codecs/body/selection.h"
#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

TEST(TraceText, CutsEchoedInputOnly) {
  const std::string long_name(100, 'k');
  const struct {
    std::string display;
    std::string trace;
  } cases[] = {
      {"missing field `handle` at line 1 column 2", "missing field `handle` at line 1 column 2"},
      {"invalid type: string \"short\", expected u32", "invalid type: string \"short\", expected u32"},
      {"invalid type: string \"" + long_name + "\", expected u32 at line 1 column 9",
       "invalid type: string \"" + std::string(32, 'k') + "...\", expected u32 at line 1 column 9"},
      // A quote escaped inside the found string does not end it, and an
      // escape is never cut in two.
      {"invalid type: string \"" + std::string(31, 'a') + "\\\"" + long_name + "\", expected a boolean",
       "invalid type: string \"" + std::string(31, 'a') + "...\", expected a boolean"},
      // UTF-8 sequences stay whole.
      {"invalid type: string \"" + std::string(31, 'a') + "\u00e9zzzz\", expected u32",
       "invalid type: string \"" + std::string(31, 'a') + "...\", expected u32"},
      {"invalid type: string \"" + std::string(30, 'a') + "\\u{85}\\u{1b}\", expected u32",
       "invalid type: string \"" + std::string(30, 'a') + "...\", expected u32"},
      {"invalid type: string \"" + std::string(26, 'a') + "\\u{85}\\u{1b}\", expected u32",
       "invalid type: string \"" + std::string(26, 'a') + "\\u{85}...\", expected u32"},
      {"unknown field `" + long_name + "`, expected `index` at line 1 column 3",
       "unknown field `" + std::string(32, 'k') + "...`, expected `index` at line 1 column 3"},
      {"unknown variant `" + long_name + "`, expected `left` or `right`",
       "unknown variant `" + std::string(32, 'k') + "...`, expected `left` or `right`"},
      {"unknown variant `x`, expected `a`", "unknown variant `x`, expected `a`"},
  };
  for (const auto& c : cases) EXPECT_EQ(trace_text(c.display), c.trace) << c.display;

  auto r = read_rich_edit(R"({"type":")" + long_name + R"("})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(trace_text(r.error()).find("unknown variant `" + std::string(32, 'k') + "...`, expected one of"), 0u);
  EXPECT_EQ(r.error().message().find(long_name), 17u);  // the caller still gets the whole text
}

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(UnknownKeys, SkippedIterativelyWhenReadFromText) {
  // A lenient record read straight from text skips an unknown value by
  // syntax alone, however deep it nests.
  const std::string deep = nested_arrays(200000);
  auto sel = read_body_text<BodyEditorSelection>(R"({"x":)" + deep + R"(,"handle":"h","offsetUtf16":1})");
  ASSERT_TRUE(sel.has_value()) << sel.error().text();
  EXPECT_EQ(sel->handle, "h");
  // A broken deep value is still a syntax error.
  auto broken = read_body_text<BodyEditorSelection>(R"({"x":)" + std::string(100000, '[') + "}");
  ASSERT_FALSE(broken.has_value());
}

TEST(UnknownKeys, HeldValuesCountEveryLevel) {
  // A command is held whole while its tag is sought, so its unknown values
  // count towards the nesting limit: refused, never a crash.
  auto deep = read_rich_edit(R"({"type":"splitBlock","x":)" + nested_arrays(200000) + R"(,"handle":"h","offsetUtf16":1})");
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(testing::strip_position(deep.error().text()), "recursion limit exceeded");
  auto at_limit = read_rich_edit(R"({"type":"splitBlock","x":)" + nested_arrays(kMaxJsonDepth - 1) +
                                 R"(,"handle":"h","offsetUtf16":1})");
  EXPECT_TRUE(at_limit.has_value()) << at_limit.error().text();
  auto over = read_rich_edit(R"({"type":"splitBlock","x":)" + nested_arrays(kMaxJsonDepth) +
                             R"(,"handle":"h","offsetUtf16":1})");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(testing::strip_position(over.error().text()), "recursion limit exceeded");
}

TEST(PageDepth, SubtreeAtTheCapFitsTheDeepestCommand) {
  // A transform's replacement holds the deepest element chain any command
  // carries; at the page depth cap, with a marked text run and a small
  // attribute value at the bottom, it still reads.
  std::string node = R"({"storageKind":"text","attributes":[{"name":"a","value":[[1]]}],)"
                     R"("runs":[{"text":"x","marks":[{"kind":"link","attributes":[{"name":"href","value":{"u":[1]}}]}]}]})";
  for (int level = 0; level < kMaxPageDepth; ++level) {
    node = R"({"storageKind":"element","nodeKind":"n","attributes":[],"children":[)" + node + "]}";
  }
  const std::string snap = R"({"version":1,"schemaVersion":1,"schemaSha256":"s","root":)" + node + "}";
  const std::string command = R"({"type":"transformSubtrees","transforms":[{"target":)" +
                              testing::body_fill("$TG") + R"(,"replacement":)" + snap + "}]}";
  auto r = read_rich_edit(command);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const auto& t = std::get<rich_edit::TransformSubtrees>(*r);
  EXPECT_EQ(node_snapshot_depth(t.transforms.at(0).replacement.root), kMaxPageDepth);
}

}  // namespace
}  // namespace morva::codecs::body

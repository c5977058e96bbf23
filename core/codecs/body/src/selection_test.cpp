#include "morva/codecs/body/selection.h"

#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

// Records read from text end an over-long array form at the closing bracket
// ("trailing characters"); read from a value tree they count the elements.
TEST(Selection, RangeRecord) {
  run_table<BodyRichEditRange>({
      {R"({"handle":"h1","startUtf16":0,"lengthUtf16":3,"kind":"x"})", "ok"},
      {R"(["h1",0,3])", "ok"},
      {R"(["h1",0])", "invalid length 2, expected struct BodyRichEditRange with 3 elements"},
      {R"(["h1",0,3,4])", "trailing characters at line 1 column 11", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"(["h1",0,3,])", "trailing comma at line 1 column 11", "trailing comma at line 1 column 11",
       "trailing comma at line 1 column 11"},
      {R"({"handle":"h1","startUtf16":4294967295,"lengthUtf16":0})", "ok"},
      {R"({"handle":"h1","startUtf16":4294967296,"lengthUtf16":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"handle":"h1","startUtf16":-1,"lengthUtf16":0})", "invalid value: integer `-1`, expected u32"},
      {R"({"handle":"h1","startUtf16":1.0,"lengthUtf16":0})", "invalid type: floating point `1.0`, expected u32"},
      {"null", "invalid type: null, expected struct BodyRichEditRange"},
  });
  run_table<std::vector<BodyRichEditRange>>({
      {"[]", "ok"},
      {"null", "invalid type: null, expected a sequence"},
      {"[null]", "invalid type: null, expected struct BodyRichEditRange"},
  });
}

TEST(Selection, EditorSelection) {
  run_table<BodyEditorSelection>({
      {R"({"handle":"h1","offsetUtf16":2,"extra":[1]})", "ok"},
      {R"(["h1",2])", "ok"},
      {R"({"offsetUtf16":2})", "missing field `handle`"},
      {R"({"Handle":"h1","offsetUtf16":0})", "missing field `handle`"},
      {R"({"handle":"h1","handle":"h1","offsetUtf16":0})", "duplicate field `handle`", "", "ok"},
  });
  run_table<std::optional<BodyEditorSelection>>({
      {"null", "ok"},
      {R"(["h1",2])", "ok"},
      {"5", "invalid type: integer `5`, expected struct BodyEditorSelection"},
  });
  auto sel = read_editor_selection(R"( {"offsetUtf16":7,"handle":"b"} )");
  ASSERT_TRUE(sel.has_value());
  EXPECT_EQ(*sel, (BodyEditorSelection{"b", 7}));
}

TEST(Selection, SemanticRemaps) {
  const std::string keys = "one of `sourceHandle`, `destinationItem`, `destinationPath`, `offsetUtf16`";
  run_table<BodyStructuralSemanticSelectionRemap>({
      {R"({"sourceHandle":"a","destinationItem":0,"destinationPath":[],"offsetUtf16":0})", "ok"},
      {R"({"sourceHandle":"a","destinationItem":0,"destinationPath":[],"offsetUtf16":0,"x":1})",
       "unknown field `x`, expected " + keys},
      {R"({"sourceHandle":"a","destinationItem":0,"destinationPath":[0,-1],"offsetUtf16":0})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"sourceHandle":"a","destinationItem":0,"destinationPath":null,"offsetUtf16":0})",
       "invalid type: null, expected a sequence"},
      {R"({"sourceHandle":"a","destinationItem":0,"offsetUtf16":0})", "missing field `destinationPath`"},
  });
  const std::string remap = R"({"sourceHandle":"a","destinationItem":1,"destinationPath":[2,3],"offsetUtf16":4})";
  run_table<BodyStructuralSemanticSelectionRangeRemap>({
      {"[" + remap + "," + remap + "]", "ok"},
      {"[" + remap + "]",
       "invalid length 1, expected struct BodyStructuralSemanticSelectionRangeRemap with 2 elements"},
      {R"({"start":)" + remap + R"(,"end":)" + remap + R"(,"mid":1})",
       "unknown field `mid`, expected `start` or `end`"},
      {R"({"start":)" + remap + "}", "missing field `end`"},
  });
}

TEST(Selection, HandleRemapsRoundTrip) {
  run_table<BodyStructuralHandleRemap>({
      {R"({"sourceHandle":"a","destinationHandle":"b","note":1})", "ok"},
      {R"({"sourceHandle":"a"})", "missing field `destinationHandle`"},
      {R"({"sourceHandle":"a","destinationHandle":"b","destinationHandle":"b"})",
       "duplicate field `destinationHandle`", "", "ok"},
  });
  const std::vector<BodyStructuralHandleRemap> remaps = {{"a", "b"}, {"\"q\"", "\u00e9"}, {"", ""}};
  const std::string text = write_body_text(remaps);
  EXPECT_EQ(text, R"([{"sourceHandle":"a","destinationHandle":"b"},{"sourceHandle":"\"q\"","destinationHandle":"é"},)"
                  R"({"sourceHandle":"","destinationHandle":""}])");
  auto back = read_body_text<std::vector<BodyStructuralHandleRemap>>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, remaps);
  EXPECT_EQ(write_body_text(std::vector<BodyStructuralHandleRemap>{}), "[]");
}

}  // namespace
}  // namespace morva::codecs::body

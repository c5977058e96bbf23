#include "morva/codecs/body/structural_history.h"

#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

const std::string kBlock = R"({"id":"i","kind":"paragraph","text":"t","attrs":{},"children":[]})";

TEST(StructuralHistory, SwapRules) {
  run_table<std::vector<SevoStructuralHistorySwap>>({
      {R"([{"parent":null,"index":0,"expected":[],"restore":[)" + kBlock + "]}]", "ok"},
      {R"([{"index":0,"expected":[],"restore":[]}])", "ok"},
      {R"([{"parent":null,"parent":"p","index":0,"expected":[],"restore":[]}])", "duplicate field `parent`", "", "ok"},
      {R"([{"index":0,"expected":[]}])", "missing field `restore`"},
      {R"([{"expected":[]}])", "missing field `index`"},
      {R"([{"index":0,"expected":[],"restore":[],"note":1}])",
       "unknown field `note`, expected one of `parent`, `index`, `expected`, `restore`"},
      {R"([[null,2,[],[]]])", "ok"},
      {R"([[null,2]])", "invalid length 2, expected struct SevoStructuralHistorySwap with 4 elements"},
      {"[]", "ok"},
      {"null", "invalid type: null, expected a sequence"},
      {"[true]", "invalid type: boolean `true`, expected struct SevoStructuralHistorySwap"},
      {R"([{"index":-1,"expected":[],"restore":[]}])", "invalid value: integer `-1`, expected u32"},
  });
}

TEST(StructuralHistory, OwnerCloneRules) {
  run_table<SevoStructuralHistoryOwnerClones>({
      {"{}", "ok"},
      {"[]", "ok"},
      {R"([[],[{"sourceHandle":"a","destinationHandle":"b"}]])", "ok"},
      {R"([[],[],[]])", "trailing characters", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"({"clones":null})", "invalid type: null, expected a sequence"},
      {R"({"extra":[]})", "unknown field `extra`, expected `clones` or `remaps`"},
      {R"({"remaps":[],"remaps":[]})", "duplicate field `remaps`", "", "ok"},
      {"1", "invalid type: integer `1`, expected struct SevoStructuralHistoryOwnerClones"},
  });
  EXPECT_EQ(write_body_text(SevoStructuralHistoryOwnerClones{}), "{}");
  SevoStructuralHistoryOwnerClones only_remaps;
  only_remaps.remaps = {{"a", "b"}};
  EXPECT_EQ(write_body_text(only_remaps), R"({"remaps":[{"sourceHandle":"a","destinationHandle":"b"}]})");
}

TEST(StructuralHistory, PayloadReadRules) {
  const std::string keys =
      "one of `version`, `capabilityId`, `coalescingTextHandle`, `index`, `expectedBefore`, `expectedAfter`, "
      "`expected`, `restore`, `swaps`, `oppositeSwaps`, `selection`, `oppositeSelection`, `externalOwnerClones`, "
      "`oppositeExternalOwnerClones`";
  const std::string head = R"({"version":1,"capabilityId":"c","index":0,"expected":[],"restore":[])";
  run_table<SevoStructuralHistoryPayload>({
      {head + "}", "ok"},
      {head + R"(,"selection":null,"swaps":[],"externalOwnerClones":{}})", "ok"},
      {head + R"(,"x":1})", "unknown field `x`, expected " + keys},
      {R"({"version":1,"capabilityId":"c","index":0,"expected":[]})", "missing field `restore`"},
      {head + R"(,"selection":["h"]})", "invalid length 1, expected struct BodyEditorSelection with 2 elements"},
      {"[1]", "invalid length 1, expected struct SevoStructuralHistoryPayload with 14 elements"},
  });
}

TEST(StructuralHistory, PayloadWriterOmitsEmptyPartsAndRoundTrips) {
  SevoStructuralHistoryPayload bare;
  bare.capabilityId = "cap";
  bare.index = 2;
  EXPECT_EQ(write_structural_history_payload(bare),
            R"({"version":1,"capabilityId":"cap","index":2,"expectedBefore":null,"expectedAfter":null,)"
            R"("expected":[],"restore":[]})");

  SevoStructuralHistoryPayload full = bare;
  full.coalescingTextHandle = "h";
  full.expectedBefore = "b";
  full.expected = {BlockSnapshot{"x", BlockKind::kParagraph, "t", {{"a", 1.5}}, {}}};
  full.swaps = {{std::nullopt, 0, {}, full.expected}};
  full.oppositeSwaps = {{"p", 1, full.expected, {}}};
  full.selection = BodyEditorSelection{"h", 1};
  full.oppositeExternalOwnerClones.clones = {{"k", "i", "s", "d", "h", "h2"}};
  const std::string text = write_structural_history_payload(full);
  EXPECT_EQ(text.find(R"("swaps":[{"parent":null,"index":0,"expected":[],"restore":[{"id":"x")"),
            text.find(R"("swaps":)"));
  EXPECT_EQ(text.find(R"("externalOwnerClones")"), std::string::npos);
  EXPECT_NE(text.find(R"("oppositeExternalOwnerClones":{"clones":[{"nodeKind":"k")"), std::string::npos);
  EXPECT_EQ(text.find(R"("oppositeSelection")"), std::string::npos);
  for (const auto& p : {bare, full}) {
    auto back = read_structural_history_payload(support::as_bytes(write_structural_history_payload(p)));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, p);
  }
}

}  // namespace
}  // namespace morva::codecs::body

#include "morva/codecs/body/structural.h"

#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::body_fill;
using testing::Case;
using testing::filled;
using testing::must_read;
using testing::run_table;

TEST(StructuralSnapshot, SubtreeAndNodes) {
  run_table<BodyStructuralSubtreeSnapshot>(filled({
      {"$SNAP", "ok"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":"s"})", "missing field `root`"},
      {R"({"schemaVersion":1,"schemaSha256":"s"})", "missing field `version`"},
      {R"({"version":1,"schemaVersion":1.0,"schemaSha256":"s","root":["text",[],[]]})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"version":1,"schemaVersion":-1,"schemaSha256":"s","root":["text",[],[]]})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":null,"root":["text",[],[]]})", "invalid type: null, expected a string"},
      {R"([1,1,"s",{"storageKind":"text","attributes":[],"runs":[]}])", "ok"},
      {R"([1,1,"s"])", "invalid length 3, expected struct BodyStructuralSubtreeSnapshot with 4 elements"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":"s","extra":[[]],"root":["text",[],[]]})", "ok"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":"s","root":{"storageKind":"element","nodeKind":"p",)"
       R"("attributes":[]}})",
       "missing field `children`"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":"s","root":{"storageKind":"element","nodeKind":"p",)"
       R"("attributes":[],"children":[{"storageKind":"element","nodeKind":"q","attributes":[],"children":[)"
       R"({"storageKind":"text","attributes":[]}]}]}})",
       "missing field `runs`"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":"s","root":{"storageKind":"text","nodeKind":"x",)"
       R"("attributes":[],"runs":[]}})",
       "ok"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":"s","root":{"storageKind":"comment"}})",
       "unknown variant `comment`, expected `element` or `text`"},
      {R"({"version":1,"schemaVersion":1,"schemaSha256":"s","root":null})",
       "invalid type: null, expected internally tagged enum BodyStructuralNodeSnapshot"},
  }));
  run_table<BodyStructuralTextRun>({
      {R"({"text":"a","marks":[]})", "ok"},
      {R"({"text":"a"})", "missing field `marks`"},
      {R"(["a",[],1])", "trailing characters at line 1 column 9", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
  });
}

TEST(StructuralSnapshot, ValuesAndDepth) {
  auto snap = must_read<BodyStructuralSubtreeSnapshot>(
      R"({"version":2,"schemaVersion":3,"schemaSha256":"d","root":["element","list",[["start",1]],[)"
      R"(["element","item",[],[["text",[],[["hi",[["bold",[]]]]]]]]]]})");
  const auto& list = std::get<node_snapshot::Element>(snap.root.node);
  EXPECT_EQ(list.nodeKind, "list");
  ASSERT_EQ(list.attributes.size(), 1u);
  EXPECT_EQ(list.attributes[0].value, json::Document(1));
  const auto& item = std::get<node_snapshot::Element>(list.children.at(0).node);
  const auto& text = std::get<node_snapshot::Text>(item.children.at(0).node);
  EXPECT_EQ(text.runs.at(0).marks.at(0).kind, "bold");
  EXPECT_EQ(node_snapshot_depth(snap.root), 2);
  // Written form reads back to the same snapshot.
  auto back = read_body_text<BodyStructuralSubtreeSnapshot>(write_body_text(snap));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, snap);
}

TEST(StructuralGuards, ReadRules) {
  run_table<BodyStructuralTargetGuard>(filled({
      {"$TG", "ok"},
      {R"({"handle":"t","expectedParent":$PG,"expectedIndex":0})", "missing field `expectedSubtree`"},
      {R"({"handle":"t","expectedSubtree":$SNAP})", "missing field `expectedParent`"},
      {R"({"handle":"t","expectedParent":$PG,"expectedIndex":-1,"expectedSubtree":$SNAP})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"handle":"t","expectedParent":$PG,"expectedIndex":3.0,"expectedSubtree":$SNAP})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"handle":"t","expectedParent":{"handle":"p","expectedNodeKind":"doc","expectedAttributes":[]},)"
       R"("expectedIndex":0,"expectedSubtree":$SNAP})",
       "missing field `expectedChildCount`"},
      {R"({"x":{"y":null},"handle":"t","expectedParent":$PG,"expectedIndex":4294967295,"expectedSubtree":$SNAP})", "ok"},
  }));
  run_table<BodyStructuralParentGuard>({
      {R"("p")", "invalid type: string \"p\", expected struct BodyStructuralParentGuard"},
  });
  run_table<BodyStructuralInsertionGuard>(filled({
      {"$IG", "ok"},
      {R"({"parent":$PG,"index":0})", "ok"},
      {R"([$PG,0,null])", "invalid length 3, expected struct BodyStructuralInsertionGuard with 4 elements"},
      {R"([$PG,0,"a",null])", "ok"},
  }));
  run_table<BodyReplaceRangeGuard>(filled({
      {"$RG", "ok"},
      {R"(["b","x",[],[],[],[],"paragraph",0,0,null,true,"root",0])", "ok"},
      {R"(["b","x",[],[],[],[],"paragraph",0,0,null,true,"root",0,1])", "trailing characters",
       "invalid length 14, expected 13 elements in sequence", "invalid length 14, expected fewer elements in array"},
      {R"(["b","x",[],[],[],[],"paragraph",0,0,null,1,"root",0])", "invalid type: integer `1`, expected a boolean"},
      {R"(["b","x",[],[],[],[],"paragraph",0,0,null,null,null,null,"root",0])",
       "invalid type: null, expected a string"},
  }));
  // A repeated key is refused even when both values are null.
  run_table<BodyReplaceRangeGuard>({
      {R"({"expectedChecked":null,"expectedChecked":null})", "duplicate field `expectedChecked`", "",
       "missing field `handle`"},
  });
  run_table<std::vector<BodyStructuralTargetGuard>>({
      {"[]", "ok"},
      {"null", "invalid type: null, expected a sequence"},
  });
}

TEST(StructuralGuards, WrittenFormRoundTrips) {
  const auto target = must_read<BodyStructuralTargetGuard>(body_fill("$TG"));
  const auto insertion = must_read<BodyStructuralInsertionGuard>(body_fill("$IG"));
  EXPECT_EQ(write_body_text(target), body_fill("$TG"));
  EXPECT_EQ(write_body_text(insertion), body_fill("$IG"));
  BodyStructuralInsertionGuard at_start{target.expectedParent, 0, std::nullopt, "first"};
  EXPECT_EQ(write_body_text(at_start), R"({"parent":)" + write_body_text(target.expectedParent) +
                                           R"(,"index":0,"expectedBeforeHandle":null,"expectedAfterHandle":"first"})");
  auto back = read_body_text<BodyStructuralInsertionGuard>(write_body_text(at_start));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, at_start);
}

TEST(DuplicatePolicy, ReadRules) {
  run_table<BodyStructuralDuplicatePolicy>({
      {R"({"externalClones":"cloneOwned","references":"preserveAliases"})", "ok"},
      {R"({"externalClones":"cloneOwned","references":"preserveAliases","note":1})", "ok"},
      {R"({"references":"preserveAliases"})", "missing field `externalClones`"},
      {R"({})", "missing field `externalClones`"},
      {R"({"externalClones":"clone","references":"preserveAliases"})",
       "unknown variant `clone`, expected `reject` or `cloneOwned`"},
      {R"({"externalClones":{"reject":null},"references":"preserveAliases"})", "ok"},
      {R"({"externalClones":{"reject":1},"references":"preserveAliases"})", "invalid type: integer `1`, expected unit"},
      // Policies stand inside commands and are read from held values; read
      // straight from text a plain enumeration knows only names and
      // single-key objects.
      {R"({"externalClones":{"reject":null,"cloneOwned":null},"references":"preserveAliases"})", "expected value",
       "invalid value: map, expected map with a single key"},
      {R"({"externalClones":"reject","references":null})", "expected value",
       "invalid type: null, expected string or map"},
      {R"({"externalClones":"reject","references":"copy"})", "unknown variant `copy`, expected `preserveAliases`"},
      {R"(["reject","preserveAliases"])", "ok"},
      {R"(["reject"])", "invalid length 1, expected struct BodyStructuralDuplicatePolicy with 2 elements"},
  });
}

TEST(OwnerClones, RequestsAndClones) {
  const std::string request_keys =
      "one of `nodeKind`, `identityAttribute`, `sourceHandle`, `sourceOwnerId`, `destinationOwnerId`";
  run_table<BodyStructuralExternalOwnerCloneRequest>({
      {R"({"nodeKind":"k","identityAttribute":"i","sourceHandle":"h","sourceOwnerId":"s","destinationOwnerId":"d"})",
       "ok"},
      {R"({"nodeKind":"k","identityAttribute":"i","sourceHandle":"h","sourceOwnerId":"s","destinationOwnerId":"d",)"
       R"("label":1})",
       "unknown field `label`, expected " + request_keys},
      {R"({"identityAttribute":"i","sourceHandle":"h","sourceOwnerId":"s"})", "missing field `nodeKind`"},
      {R"(["k","i","h","s"])", "invalid length 4, expected struct BodyStructuralExternalOwnerCloneRequest with 5 elements"},
      {R"(["k","i","h","s","d","e"])", "trailing characters", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
  });
  run_table<std::vector<BodyStructuralExternalOwnerClone>>({
      {"[]", "ok"},
      {R"([["k","i","s","d","h","h2"]])", "ok"},
      {R"([{"nodeKind":"k","identityAttribute":"i","sourceOwnerId":"s","destinationOwnerId":"d","sourceHandle":"h",)"
       R"("destinationHandle":5}])",
       "invalid type: integer `5`, expected a string"},
      {R"([["k","i","s","d","h","h2","x"]])", "trailing characters", "invalid length 7, expected 6 elements in sequence",
       "invalid length 7, expected fewer elements in array"},
      {R"([["k","i","s","d","h","h2",]])", "trailing comma at line 1 column 28", "trailing comma at line 1 column 28",
       "trailing comma at line 1 column 28"},
      {"[1]", "invalid type: integer `1`, expected struct BodyStructuralExternalOwnerClone"},
  });
  const std::vector<BodyStructuralExternalOwnerClone> clones = {{"k", "i", "s", "d", "h", "h2"},
                                                                {"", "\"", "\\", "\n", "\u00e9", "x"}};
  const std::string text = write_body_text(clones);
  EXPECT_EQ(text.find(R"([{"nodeKind":"k","identityAttribute":"i","sourceOwnerId":"s","destinationOwnerId":"d",)"
                                 R"("sourceHandle":"h","destinationHandle":"h2"},)"), 0u);
  auto back = read_body_text<std::vector<BodyStructuralExternalOwnerClone>>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, clones);
}

TEST(AttributeChangesAndTransforms, ReadRules) {
  run_table<BodyStructuralAttributeChange>(filled({
      {R"({"target":$TG,"attributes":[]})", "ok"},
      {R"({"target":$TG,"attributes":[],"note":1})", "ok"},
      {R"({"attributes":[]})", "missing field `target`"},
      {R"([$TG])", "invalid length 1, expected struct BodyStructuralAttributeChange with 2 elements"},
  }));
  run_table<BodyStructuralTransform>(filled({
      {R"({"target":$TG,"replacement":$SNAP})", "ok"},
      {R"({"target":$TG,"replacement":$SNAP,"note":1})", "unknown field `note`, expected `target` or `replacement`"},
      {R"([$TG])", "invalid length 1, expected struct BodyStructuralTransform with 2 elements"},
      {R"({"target":$TG})", "missing field `replacement`"},
      {R"(7)", "invalid type: integer `7`, expected struct BodyStructuralTransform"},
  }));
}

}  // namespace
}  // namespace morva::codecs::body

namespace morva::codecs::body {
namespace {

TEST(StructuralAcquisition, RequestReadRules) {
  const std::string head = R"({"version":1,"expectedStateVectorB64":"s","expectedRevisionB64":"r","reads":)";
  testing::run_table<BodyStructuralAcquisitionRequest>({
      {head + R"([{"type":"targetGuard","requestId":"1","handle":"h"},)"
              R"(["insertionGuard","2","p",3],{"type":"subtreeSnapshot","requestId":"4","handle":"h"}]})",
       "ok"},
      {head + R"([]})", "ok"},
      {head + R"([],"x":1})",
       "unknown field `x`, expected one of `version`, `expectedStateVectorB64`, `expectedRevisionB64`, `reads`"},
      {head + R"([{"type":"parentGuard","requestId":"1","handle":"h","depth":2}]})",
       "unknown field `depth`, expected `requestId` or `handle`"},
      {head + R"([{"type":"insertionGuard","requestId":"1","parentHandle":"p"}]})", "missing field `index`"},
      {head + R"([{"type":"guard","requestId":"1"}]})",
       "unknown variant `guard`, expected one of `targetGuard`, `insertionGuard`, `parentGuard`, `subtreeSnapshot`"},
  });
}

TEST(StructuralAcquisition, ResponseWrittenForm) {
  BodyStructuralAcquisitionResponse response;
  response.schemaSha256 = "d";
  response.stateVectorB64 = "s";
  response.revisionB64 = "r";
  const auto parent = testing::must_read<BodyStructuralParentGuard>(testing::body_fill("$PG"));
  const auto snap = testing::must_read<BodyStructuralSubtreeSnapshot>(testing::body_fill("$SNAP"));
  response.results = {acquisition_result::ParentGuard{"1", parent}, acquisition_result::SubtreeSnapshot{"2", snap}};
  const std::string text = write_body_text(response);
  EXPECT_EQ(text, R"({"version":1,"schemaVersion":1,"schemaSha256":"d","stateVectorB64":"s","revisionB64":"r",)"
                  R"("results":[{"type":"parentGuard","requestId":"1","guard":)" + testing::body_fill("$PG") +
                      R"(},{"type":"subtreeSnapshot","requestId":"2","snapshot":)" + testing::body_fill("$SNAP") +
                      "}]}");
  auto back = read_body_text<BodyStructuralAcquisitionResponse>(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, response);
}

}  // namespace
}  // namespace morva::codecs::body

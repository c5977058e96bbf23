// JSON forms of the body protocol records read and written here.
#include "morva/crdt/body_codecs.h"

#include <gtest/gtest.h>

namespace morva::crdt {
namespace {

using Node = BodyStructuralNodeSnapshot;

TEST(BodyCodecs, EditorSelection) {
  auto s = read_body_text<BodyEditorSelection>(R"({"offsetUtf16":3,"handle":"h","anchor":1})");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (BodyEditorSelection{"h", 3}));
  EXPECT_EQ(write_body_text(*s), R"({"handle":"h","offsetUtf16":3})");
  for (const char* bad : {R"({"handle":"h"})", R"({"handle":"h","offsetUtf16":-1})",
                          R"({"handle":"h","offsetUtf16":4294967296})", R"({"handle":"h","handle":"g","offsetUtf16":1})"}) {
    EXPECT_FALSE(read_body_text<BodyEditorSelection>(bad)) << bad;
  }
  EXPECT_TRUE(read_body_text<BodyEditorSelection>(R"(["h",2])"));
}

TEST(BodyCodecs, ProjectionRequests) {
  auto root = read_body_text<BodyProjectionV2Request>(R"({"type":"rootPage","offset":0,"maxNodes":5,"maxDepth":2,"x":1})");
  ASSERT_TRUE(root) << root.error().text();
  const auto& r = std::get<projection_requests::RootPage>(*root);
  EXPECT_FALSE(r.expectedStateVectorB64);
  EXPECT_FALSE(r.includeSchema);
  EXPECT_EQ(r.maxNodes, 5u);
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"type":"rootPage","offset":0,"maxNodes":5,"maxDepth":2,"includeSchema":null})", false},
      {R"({"type":"RootPage","offset":0,"maxNodes":5,"maxDepth":2})", false},
      {R"({"type":"childPage","expectedStateVectorB64":"s","parentHandle":"p","offset":0,"maxNodes":1,"maxDepth":1})", false},
      {R"({"type":"childPage","expectedStateVectorB64":"s","expectedRevisionB64":null,"parentHandle":"p","offset":0,"maxNodes":1,"maxDepth":1})", false},
      {R"({"type":"childPage","expectedStateVectorB64":"s","expectedRevisionB64":"r","parentHandle":"p","offset":0,"maxNodes":1,"maxDepth":1})", true},
      {R"({"type":"subtree","expectedStateVectorB64":"s","expectedRevisionB64":"r","parentHandle":"h","maxNodes":1,"maxDepth":1})", false},
      {R"({"maxDepth":1,"type":"node","expectedStateVectorB64":"s","expectedRevisionB64":"r","handle":"h","maxNodes":1})", true},
      {R"(["rootPage",null,null,1,2,3])", true},
  };
  for (const Case& c : cases) EXPECT_EQ(read_body_text<BodyProjectionV2Request>(c.text).has_value(), c.ok) << c.text;
  EXPECT_NE(read_body_text<BodyProjectionV2Request>(R"({"type":"RootPage"})").error().text().find("`rootPage`"),
            std::string::npos);
}

TEST(BodyCodecs, AcquisitionReads) {
  EXPECT_TRUE(read_body_text<BodyStructuralAcquisitionRead>(R"({"type":"targetGuard","requestId":"r","handle":"h"})"));
  EXPECT_FALSE(read_body_text<BodyStructuralAcquisitionRead>(
      R"({"type":"targetGuard","requestId":"r","handle":"h","index":1})"));
  EXPECT_FALSE(read_body_text<BodyStructuralAcquisitionRead>(
      R"({"type":"insertionGuard","requestId":"r","parentHandle":"h"})"));
  auto ins = read_body_text<BodyStructuralAcquisitionRead>(
      R"({"type":"insertionGuard","requestId":"r","parentHandle":"h","index":4})");
  ASSERT_TRUE(ins);
  EXPECT_EQ(std::get<acquisition_reads::InsertionGuard>(*ins).index, 4u);
  EXPECT_TRUE(std::holds_alternative<acquisition_reads::SubtreeSnapshot>(
      *read_body_text<BodyStructuralAcquisitionRead>(R"({"handle":"h","requestId":"r","type":"subtreeSnapshot"})")));
}

TEST(BodyCodecs, NodeSnapshotsRoundTrip) {
  Node text{node_snapshot::Text{{}, {{"hi", {{"bold", {}}, {"link", {{"href", "h"}}}}}}}};
  Node element{node_snapshot::Element{"paragraph", {{"a", 1}, {"a", nullptr}}, {text}}};
  const std::string json = write_body_text(element);
  EXPECT_EQ(json,
            R"({"storageKind":"element","nodeKind":"paragraph","attributes":[{"name":"a","value":1},{"name":"a","value":null}],)"
            R"("children":[{"storageKind":"text","attributes":[],"runs":[{"text":"hi","marks":[{"kind":"bold","attributes":[]},)"
            R"({"kind":"link","attributes":[{"name":"href","value":"h"}]}]}]}]})");
  EXPECT_EQ(*read_body_text<Node>(json), element);
  EXPECT_FALSE(read_body_text<Node>(R"({"storageKind":"text","attributes":[]})"));
  EXPECT_TRUE(read_body_text<Node>(R"({"storageKind":"element","nodeKind":"p","attributes":[],"children":[],"handle":"x"})"));

  BodyStructuralSubtreeSnapshot sub{1, 1, "d", element};
  EXPECT_EQ(write_body_text(sub).substr(0, 55), R"({"version":1,"schemaVersion":1,"schemaSha256":"d","root)");

  std::string deep;
  for (int i = 0; i < 200; ++i) deep += R"({"storageKind":"element","nodeKind":"p","attributes":[],"children":[)";
  EXPECT_FALSE(read_body_text<Node>(deep));
}

}  // namespace
}  // namespace morva::crdt

#include <gtest/gtest.h>

#include "morva/crdt/structure_doc.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;

std::string text(const std::vector<Json>& objects) {
  Json array = Json::array();
  for (const auto& o : objects) array.push_back(o);
  return support::json::to_text(array);
}

TEST(StructureSharing, AttachmentsAreWholeObjectsListedUnderTheirKey) {
  StructureDoc doc;
  ASSERT_TRUE(doc.set_attachment("b", parse(R"({"id":"other","size":2})")));
  const uint64_t ops = doc.doc().len_ops();
  ASSERT_TRUE(doc.set_attachment("b", parse(R"({"size":2.0,"id":"other"})")));
  EXPECT_EQ(doc.doc().len_ops(), ops) << "an equal entry is not rewritten";
  ASSERT_TRUE(doc.set_attachment("a", parse(R"({"name":"x"})")));
  ASSERT_TRUE(doc.set_attachment("s", parse(R"("text")")));
  ASSERT_TRUE(doc.set_attachment("n", parse("null")));
  EXPECT_EQ(text(doc.list_attachments()), R"([{"id":"a","name":"x"},{"id":"b","size":2}])");
  EXPECT_EQ(doc.get_attachment("s"), std::nullopt);
  EXPECT_EQ(doc.get_attachment("n"), std::nullopt);
  EXPECT_EQ(support::json::to_text(*doc.get_attachment("b")), R"({"id":"other","size":2})");
  // The attachment map holds plain values, never record maps.
  EXPECT_TRUE(record_entries(doc.root(RootMap::Attachments)).empty());

  doc.remove_attachment("a");
  doc.remove_attachment("missing");
  ASSERT_TRUE(doc.set_attachment("b", std::nullopt));
  EXPECT_EQ(text(doc.list_attachments()), "[]");
}

TEST(StructureSharing, SharedKeysListOnlyText) {
  StructureDoc doc;
  EXPECT_EQ(shared_key_ref("nb", "3"), "nb:3");
  doc.set_shared_key("nb:3", "S2V5");
  ASSERT_TRUE(set_scalar_field(doc.root(RootMap::SharedKeys), "odd", 5));
  EXPECT_EQ(support::json::to_text(doc.list_shared_keys()), R"({"nb:3":"S2V5"})");
  EXPECT_EQ(doc.get_shared_key("nb:3"), "S2V5");
  EXPECT_EQ(doc.get_shared_key("odd"), std::nullopt);
  doc.remove_shared_key("nb:3");
  EXPECT_EQ(doc.get_shared_key("nb:3"), std::nullopt);
}

TEST(StructureSharing, SharingEntries) {
  StructureDoc doc = StructureDoc::new_seeded("v");
  ASSERT_TRUE(doc.set_shared_notebook("a", parse("null")));
  ASSERT_TRUE(doc.set_shared_notebook("B", parse(R"({"role":"editor"})")));
  ASSERT_TRUE(doc.set_shared_note("p1", Json(true)));
  EXPECT_EQ(doc.list_shared_notebooks(), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(doc.list_shared_notes(), std::vector<std::string>{"p1"});
  auto notebooks = record_map(doc.root(RootMap::Sharing), "notebooks");
  ASSERT_TRUE(notebooks);
  EXPECT_EQ(read_json_field(*notebooks, "a"), Json(true));
  EXPECT_EQ(support::json::to_text(*read_json_field(*notebooks, "B")), R"({"role":"editor"})");
  doc.remove_shared_note("p1");
  EXPECT_TRUE(doc.list_shared_notes().empty());
}

TEST(StructureSharing, RemovalFromAMissingSubMapCreatesNothing) {
  StructureDoc doc;  // unseeded: "sharing" has no sub-maps
  doc.remove_shared_note("p1");
  EXPECT_EQ(doc.doc().len_ops(), 0u);
  EXPECT_TRUE(doc.root(RootMap::Sharing).is_empty());
  EXPECT_TRUE(doc.list_shared_notebooks().empty());
}

}  // namespace
}  // namespace morva::crdt

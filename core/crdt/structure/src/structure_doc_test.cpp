#include "morva/crdt/structure_doc.h"

#include <gtest/gtest.h>

#include "structure_test_util.h"

#include <vector>

namespace morva::crdt {
namespace {

using testing::parse;

// The origins of the commits a document makes while the probe lives.
class OriginProbe {
 public:
  explicit OriginProbe(const StructureDoc& doc) : doc_(doc.doc()) {
    sub_ = doc_.subscribe_root([this](const sevo::DiffEvent& e) {
      if (e.event_meta) origins_.emplace_back(e.event_meta->origin.as_str());
    });
  }
  const std::vector<std::string>& origins() const { return origins_; }

 private:
  sevo::SevoDoc doc_;  // a handle sharing the probed document
  std::vector<std::string> origins_;
  sevo::Subscription sub_;
};

TEST(StructureDoc, EmptyDocumentHasRootMapsAndNoOperations) {
  StructureDoc doc;
  EXPECT_EQ(doc.doc().len_ops(), 0u);
  EXPECT_EQ(support::json::to_text(doc.meta()), R"({"schemaVersion":null,"vaultId":null})");
  EXPECT_EQ(doc.meta_notebook_id(), std::nullopt);
  for (size_t i = 0; i < kRootMapCount; ++i) {
    const auto map = static_cast<RootMap>(i);
    EXPECT_TRUE(doc.root(map).is_empty()) << root_map_name(map);
  }
  EXPECT_EQ(root_map_name(RootMap::TaskMigrations), "taskMigrations");
}

TEST(StructureDoc, SeededAndNotebookScopedMeta) {
  StructureDoc root = StructureDoc::new_seeded("vault-1");
  EXPECT_EQ(support::json::to_text(root.meta()), R"({"schemaVersion":3,"vaultId":"vault-1"})");
  EXPECT_EQ(root.meta_notebook_id(), std::nullopt);
  EXPECT_EQ(support::json::to_text(sevo_value_to_json(root.root(RootMap::Sharing).get_deep_value())),
            R"({"notebooks":{},"notes":{}})");

  StructureDoc nb = StructureDoc::new_notebook_scoped("vault-1", "nb-7");
  EXPECT_EQ(nb.meta_notebook_id(), "nb-7");
  EXPECT_EQ(support::json::to_text(nb.meta()), R"({"schemaVersion":3,"vaultId":"vault-1"})");
}

TEST(StructureDoc, SetVaultIdCommitsOnlyAChange) {
  StructureDoc doc = StructureDoc::new_seeded("v1");
  OriginProbe probe(doc);
  const uint64_t ops = doc.doc().len_ops();
  doc.set_vault_id("v1");
  EXPECT_EQ(doc.doc().len_ops(), ops);
  doc.set_vault_id("v2");
  EXPECT_EQ(doc.doc().len_ops(), ops + 1);
  EXPECT_EQ(probe.origins(), std::vector<std::string>{"structure:local"});
  EXPECT_EQ(doc.meta()["vaultId"], "v2");
}

TEST(StructureDoc, FieldWritesCompareBeforeWriting) {
  StructureDoc doc;
  const sevo::MapHandler page = ensure_record(doc.root(RootMap::Pages), "p1");
  const auto ops = [&] {
    doc.commit(kOriginLocal);
    return doc.doc().len_ops();
  };
  // After each step the field reads back as `read`.
  const std::tuple<std::string_view, bool, std::string_view> steps[] = {
      {"2.0", true, "2"},  {"2", false, "2"},    {"2.0", false, "2"}, {"2.5", true, "2.5"},
      {"null", true, "null"}, {"null", false, "null"}, {"{\"a\":[1]}", true, "{\"a\":[1]}"},
      {"{\"a\":[1.0]}", false, "{\"a\":[1]}"},
  };
  for (const auto& [value, writes, read] : steps) {
    const uint64_t before = ops();
    ASSERT_TRUE(set_scalar_field(page, "n", parse(value)));
    EXPECT_EQ(ops() > before, writes) << value;
    EXPECT_EQ(support::json::to_text(*read_json_field(page, "n")), read) << value;
  }
  EXPECT_EQ(read_json_field(page, "missing"), std::nullopt);
}

TEST(StructureDoc, OptionalFieldDeletesOnlyWhatExists) {
  StructureDoc doc;
  const sevo::MapHandler page = ensure_record(doc.root(RootMap::Pages), "p1");
  doc.commit(kOriginLocal);
  const uint64_t start = doc.doc().len_ops();
  ASSERT_TRUE(set_json_field(page, "icon", std::nullopt));
  doc.commit(kOriginLocal);
  EXPECT_EQ(doc.doc().len_ops(), start);
  ASSERT_TRUE(set_json_field(page, "icon", parse("\"x\"")));
  ASSERT_TRUE(set_json_field(page, "icon", std::nullopt));
  EXPECT_EQ(read_json_field(page, "icon"), std::nullopt);
  doc.commit(kOriginLocal);
  EXPECT_EQ(doc.doc().len_ops(), start + 2);
}

TEST(StructureDoc, RefusedNumberWritesNothing) {
  StructureDoc doc;
  const sevo::MapHandler page = ensure_record(doc.root(RootMap::Pages), "p1");
  ASSERT_TRUE(set_scalar_field(page, "n", parse("1")));
  doc.commit(kOriginLocal);
  const uint64_t ops = doc.doc().len_ops();
  auto r = set_scalar_field(page, "n", parse("9223372036854775808"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "encryption error: structure: number 9223372036854775808 is outside the signed 64-bit range");
  doc.commit(kOriginLocal);
  EXPECT_EQ(doc.doc().len_ops(), ops);
  EXPECT_EQ(read_json_field(page, "n"), Json(1));
}

TEST(StructureDoc, IndependentSeedsAndRecordsMergeIntoOneMap) {
  StructureDoc a = StructureDoc::new_seeded("v");
  StructureDoc b = StructureDoc::new_seeded("v");
  ASSERT_TRUE(set_scalar_field(ensure_record(a.root(RootMap::Pages), "p1"), "title", "A"));
  ASSERT_TRUE(set_scalar_field(ensure_record(b.root(RootMap::Pages), "p1"), "icon", "B"));
  a.commit(kOriginLocal);
  auto update = b.encode_state_as_update();
  ASSERT_TRUE(update);
  ASSERT_TRUE(a.apply_update(*update, "peer"));
  EXPECT_EQ(support::json::to_text(sevo_value_to_json(a.root(RootMap::Pages).get_deep_value())),
            R"({"p1":{"icon":"B","title":"A"}})");
  EXPECT_EQ(support::json::to_text(sevo_value_to_json(a.root(RootMap::Sharing).get_deep_value())),
            R"({"notebooks":{},"notes":{}})");
}

}  // namespace
}  // namespace morva::crdt

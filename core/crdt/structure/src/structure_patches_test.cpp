#include <gtest/gtest.h>

#include "morva/crdt/structure_doc.h"
#include "morva/crdt/structure_writers.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::committed_ops;
using testing::parse;
using testing::stored;

TEST(StructurePatches, PagePatchWritesOnlyWhatItNames) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p","title":"T","icon":"i","values":{"a":1,"b":2}})")));
  ASSERT_TRUE(set_scalar_field(*record_map(doc.root(RootMap::Pages), "p"), "props", 1));
  ASSERT_TRUE(doc.patch_page_fields("p", parse(R"({"title":"New","values":{"b":3},"deletedAt":5,"id":"x"})")));
  const std::string text = stored(doc, RootMap::Pages, "p");
  EXPECT_NE(text.find(R"("title":"New")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("icon":"i")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("values":{"a":1,"b":3})"), std::string::npos) << "a one-key values patch keeps the others";
  EXPECT_EQ(text.find("props"), std::string::npos) << text;
  EXPECT_EQ(text.find("deletedAt"), std::string::npos) << text;

  const uint64_t ops = committed_ops(doc);
  ASSERT_TRUE(doc.patch_page_fields("p", parse(R"({"title":"New","values":{"b":3.0}})")));
  ASSERT_TRUE(doc.patch_page_fields("p", parse(R"({"values":null})")));
  ASSERT_TRUE(doc.patch_page_fields("p", parse("[1]")));
  EXPECT_EQ(committed_ops(doc), ops);
}

TEST(StructurePatches, MissingRecordsAndUnstorableNumbersAreRefused) {
  StructureDoc doc;
  auto missing = doc.patch_task_fields("ghost", parse(R"({"title":"x"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "encryption error: structure: no task ghost in this document");
  EXPECT_EQ(stored(doc, RootMap::Tasks, "ghost"), "<none>");
  EXPECT_EQ(doc.meta()["schemaVersion"], Json(nullptr));

  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p","title":"T"})")));
  const uint64_t ops = committed_ops(doc);
  EXPECT_FALSE(doc.patch_page_fields("p", parse(R"({"title":"changed","priority":1e40})")));
  EXPECT_EQ(committed_ops(doc), ops);
}

TEST(StructurePatches, NullDefaultsByKind) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_notebook(parse(R"({"id":"n","name":"N","icon":"i","createdAt":5})")));
  ASSERT_TRUE(doc.patch_notebook_fields("n", parse(R"({"name":null,"icon":null,"createdAt":null})")));
  EXPECT_EQ(stored(doc, RootMap::Notebooks, "n"),
            R"({"createdAt":0,"icon":null,"iconColor":null,"name":"","updatedAt":null})");
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p","createdAt":5})")));
  ASSERT_TRUE(doc.patch_page_fields("p", parse(R"({"createdAt":null})")));
  EXPECT_EQ(read_json_field(*record_map(doc.root(RootMap::Pages), "p"), "createdAt"), Json(nullptr));
}

TEST(StructurePatches, DatabasePatchKeepsItsSqlNameAndRewritesListedProperties) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"abc","name":"Tasks","properties":[{"id":"x"},{"id":"y"}]})")));
  const auto db = *record_map(doc.root(RootMap::Databases), "abc");
  ASSERT_TRUE(doc.patch_database_fields("abc", parse(R"({"name":"Renamed","properties":{"not":"a list"}})")));
  EXPECT_EQ(read_json_field(db, "sqlName"), Json("db_tasks__ba7816bf8f01cfea"));
  EXPECT_EQ((*doc.doc_to_database_def("abc"))["properties"].size(), 2u);
  ASSERT_TRUE(doc.patch_database_fields("abc", parse(R"({"properties":[]})")));
  EXPECT_TRUE((*doc.doc_to_database_def("abc"))["properties"].empty());

  // A record without a SQL name gets one from the patched name.
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"d2","name":"Old"})")));
  const auto d2 = *record_map(doc.root(RootMap::Databases), "d2");
  ASSERT_TRUE(d2.delete_(std::string_view("sqlName")));
  ASSERT_TRUE(doc.patch_database_fields("d2", parse(R"({"name":"Fresh"})")));
  EXPECT_EQ(read_json_field(d2, "sqlName"), Json(database_sql_name("Fresh", "d2")));
}

TEST(StructurePatches, OtherKindsAndSchemaMark) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_reminder(parse(R"({"id":"r","title":"x","taskId":"t"})")));
  ASSERT_TRUE(doc.patch_reminder_fields("r", parse(R"({"completedAt":9})")));
  EXPECT_EQ((*doc.doc_to_reminder("r"))["completedAt"], 9);
  EXPECT_EQ((*doc.doc_to_reminder("r"))["taskId"], "t");
  ASSERT_TRUE(doc.upsert_task_list(parse(R"({"id":"l","name":"L"})")));
  ASSERT_TRUE(set_scalar_field(doc.root(RootMap::Meta), "schemaVersion", 2));
  ASSERT_TRUE(doc.patch_task_list_fields("l", parse("[]")));
  EXPECT_EQ(doc.meta()["schemaVersion"], 3);
  ASSERT_TRUE(doc.upsert_task_schema(parse(R"({"id":"s","statusOptions":[1]})")));
  ASSERT_TRUE(doc.patch_task_schema_fields("s", parse(R"({"statusOptions":[{"id":"open"}]})")));
  EXPECT_EQ(support::json::to_text((*doc.doc_to_task_schema("s"))["statusOptions"]), R"([{"id":"open"}])");
  ASSERT_TRUE(doc.upsert_task(parse(R"({"id":"t","assignees":["a","b"]})")));
  ASSERT_TRUE(doc.patch_task_fields("t", parse(R"({"assignees":["c"]})")));
  EXPECT_EQ(support::json::to_text((*doc.doc_to_task("t"))["assignees"]), R"(["c"])");
}

}  // namespace
}  // namespace morva::crdt

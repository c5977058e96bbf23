#include "morva/crdt/structure_readers.h"

#include <gtest/gtest.h>

#include "morva/crdt/structure_writers.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;

// A record map of `kind` under `id` holding exactly the fields of `fields`
// (written raw, without a writer's rules).
sevo::MapHandler raw_record(StructureDoc& doc, RootMap kind, std::string_view id, std::string_view fields) {
  const sevo::MapHandler record = ensure_record(doc.root(kind), id);
  const Json parsed = parse(fields);
  for (const auto& [key, value] : parsed.items()) EXPECT_TRUE(set_scalar_field(record, key, value));
  return record;
}

std::string text(const std::optional<Json>& value) { return value ? support::json::to_text(*value) : "<none>"; }

std::string ids(const std::vector<Json>& objects) {
  std::string out;
  for (const auto& o : objects) out += o["id"].get<std::string>() + " ";
  return out;
}

TEST(StructureReaders, EmptyRecordsReadTheirDefaults) {
  StructureDoc doc;
  struct Case {
    RootMap kind;
    std::optional<Json> (StructureDoc::*read)(std::string_view) const;
    std::string_view want;
  };
  const Case cases[] = {
      {RootMap::Pages, &StructureDoc::doc_to_page_meta,
       R"({"createdAt":0,"databaseId":null,"date":null,"flagged":null,"icon":null,"iconColor":null,"id":"r",)"
       R"("layout":null,"locked":null,"notebookId":null,"originBlockId":null,"originPageId":null,"parentId":null,)"
       R"("priority":null,"sortKey":"","taskListId":null,"taskSourceDbId":null,"textSize":null,"title":"",)"
       R"("updatedAt":0,"values":{}})"},
      {RootMap::Tasks, &StructureDoc::doc_to_task,
       R"({"assignees":[],"createdAt":0,"endAt":null,"flagged":false,"id":"r","listId":"","notebookId":"",)"
       R"("originBlockId":null,"originPageId":null,"priority":null,"sortKey":"","startAt":null,"statusId":"",)"
       R"("title":"","updatedAt":0,"values":{}})"},
      {RootMap::Views, &StructureDoc::doc_to_view_def,
       R"({"config":{"filters":[],"sorts":[]},"createdAt":0,"databaseId":"","id":"r","name":"",)"
       R"("ownerBlockId":null,"ownerPageId":null,"type":"table","updatedAt":0})"},
      {RootMap::Databases, &StructureDoc::doc_to_database_def,
       R"({"createdAt":0,"icon":null,"id":"r","name":"","properties":[],"updatedAt":0})"},
      {RootMap::Notebooks, &StructureDoc::doc_to_notebook,
       R"({"createdAt":0,"icon":null,"iconColor":null,"id":"r","name":"","updatedAt":0})"},
      {RootMap::Reminders, &StructureDoc::doc_to_reminder,
       R"({"blockId":null,"completedAt":null,"createdAt":0,"fireAt":"","id":"r","offsetKind":"absolute",)"
       R"("pageId":null,"snoozedUntil":null,"targetType":"standalone","title":"","updatedAt":0})"},
      {RootMap::TaskLists, &StructureDoc::doc_to_task_list,
       R"({"createdAt":0,"icon":null,"iconColor":null,"id":"r","name":"","notebookId":"","sortKey":"","updatedAt":0})"},
      {RootMap::TaskSchemas, &StructureDoc::doc_to_task_schema,
       R"({"createdAt":0,"id":"r","notebookId":"","properties":[],"statusOptions":[],"updatedAt":0})"},
      {RootMap::SmartFolders, &StructureDoc::doc_to_smart_folder,
       R"({"createdAt":0,"filter":null,"icon":null,"id":"r","name":"","updatedAt":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text((doc.*c.read)("r")), "<none>") << root_map_name(c.kind);
    // Nulls read as defaults; a stored "id" field never shows.
    raw_record(doc, c.kind, "r", R"({"id":"other","name":null,"createdAt":null})");
    EXPECT_EQ(text((doc.*c.read)("r")), c.want) << root_map_name(c.kind);
  }
}

TEST(StructureReaders, OptionalMembersAppearOnlyWhenStored) {
  StructureDoc doc;
  raw_record(doc, RootMap::Reminders, "r", R"({"taskId":null})");
  raw_record(doc, RootMap::Views, "v", R"({"source":null})");
  raw_record(doc, RootMap::Notebooks, "n", R"({"defaultTaskListId":"l"})");
  raw_record(doc, RootMap::TaskSchemas, "s", R"({"statusOptions":null})");
  raw_record(doc, RootMap::Databases, "d", R"({"iconColor":null,"name":5})");
  EXPECT_TRUE(doc.doc_to_reminder("r")->contains("taskId"));
  EXPECT_EQ((*doc.doc_to_view_def("v"))["source"], Json(nullptr));
  EXPECT_EQ((*doc.doc_to_notebook("n"))["defaultTaskListId"], "l");
  EXPECT_EQ((*doc.doc_to_task_schema("s"))["statusOptions"], Json(nullptr));
  EXPECT_EQ(text(doc.doc_to_database_def("d")),
            R"({"createdAt":0,"icon":null,"iconColor":null,"id":"d","name":5,"properties":[],"updatedAt":0})");
}

TEST(StructureReaders, ViewConfigForcesFilterAndSortLists) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_view(parse(R"({"id":"v","config":{"filters":{},"group":null,"wrap":true}})")));
  EXPECT_EQ(support::json::to_text((*doc.doc_to_view_def("v"))["config"]),
            R"({"filters":[],"group":null,"sorts":[],"wrap":true})");
}

TEST(StructureReaders, LiveListsSkipTombstonesAndNonRecords) {
  StructureDoc doc;
  raw_record(doc, RootMap::Pages, "b", "{}");
  raw_record(doc, RootMap::Pages, "B", R"({"deletedAt":null})");
  raw_record(doc, RootMap::Pages, "a", R"({"deletedAt":"soon"})");
  raw_record(doc, RootMap::Pages, "zero", R"({"deletedAt":0})");
  raw_record(doc, RootMap::Pages, "frac", R"({"deletedAt":1.5})");
  ASSERT_TRUE(set_scalar_field(doc.root(RootMap::Pages), "plain", "text"));
  EXPECT_EQ(ids(doc.list_live_pages()), "B a b ");
  EXPECT_EQ(doc.list_live_page_ids(), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(doc.list_all_page_ids(), (std::vector<std::string>{"B", "a", "b", "frac", "plain", "zero"}));
  EXPECT_TRUE(doc.doc_to_page_meta("zero")) << "a tombstoned record still reads";
  EXPECT_FALSE(doc.doc_to_page_meta("plain"));
  raw_record(doc, RootMap::Reminders, "gone", R"({"deletedAt":3})");
  EXPECT_TRUE(doc.list_live_reminders().empty());
  EXPECT_TRUE(doc.list_live_databases().empty());
}

TEST(StructureReaders, PropertiesAndOptionsInKeyOrder) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"abc","name":"Tasks","properties":[
      {"id":"p2","name":"Status","options":[{"id":"o2","name":"B"},{"id":"o1","name":"A","sortKey":"x"}]},
      {"id":"p1","name":"Done","type":null}]})")));
  const sevo::MapHandler props = *record_map(*record_map(doc.root(RootMap::Databases), "abc"), "props");
  // A property without an order key sorts first; a bad SQL name is left out.
  const sevo::MapHandler loose = ensure_sub_map(props, "p0");
  ASSERT_TRUE(set_scalar_field(loose, "sqlName", "c_other__0000000000000000"));
  ASSERT_TRUE(set_scalar_field(loose, "options", parse("[1]")));
  const Json db = *doc.doc_to_database_def("abc");
  EXPECT_EQ(db["sqlName"], "db_tasks__ba7816bf8f01cfea");
  EXPECT_EQ(db["properties"][0]["id"], "p0");
  EXPECT_FALSE(db["properties"][0].contains("sqlName"));
  EXPECT_FALSE(db["properties"][0].contains("options"));
  EXPECT_EQ(db["properties"][1]["id"], "p2");
  EXPECT_EQ(support::json::to_text(db["properties"][1]["options"]),
            R"([{"id":"o2","name":"B"},{"id":"o1","name":"A"}])");
  EXPECT_EQ(db["properties"][1]["sqlName"], property_sql_name("Status", "p2"));
  EXPECT_EQ(db["properties"][2]["id"], "p1");
  EXPECT_EQ(db["properties"][2]["type"], "text");
}

TEST(StructureReaders, WrittenRecordsReadBack) {
  StructureDoc doc;
  const std::string_view task =
      R"({"assignees":["u"],"createdAt":1,"endAt":null,"flagged":true,"id":"t","listId":"l","notebookId":"n",)"
      R"("originBlockId":null,"originPageId":null,"priority":2,"sortKey":"a0","startAt":5,"statusId":"open",)"
      R"("title":"T","updatedAt":2,"values":{"c":[1,2.5]}})";
  ASSERT_TRUE(doc.upsert_task(parse(task)));
  EXPECT_EQ(text(doc.doc_to_task("t")), task);
  const std::string_view folder =
      R"({"createdAt":1,"filter":{"all":[]},"icon":"i","iconColor":null,"id":"f","name":"F","notebookId":"n","updatedAt":2})";
  ASSERT_TRUE(doc.upsert_smart_folder(parse(folder)));
  EXPECT_EQ(text(doc.doc_to_smart_folder("f")), folder);
}

}  // namespace
}  // namespace morva::crdt

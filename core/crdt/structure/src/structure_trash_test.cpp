#include <gtest/gtest.h>

#include "morva/crdt/doc_set.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;

TEST(StructureTrash, TrashListAcrossDocuments) {
  DocSet set = DocSet::new_seeded("v");
  EXPECT_EQ(support::json::to_text(set.trash_list()), "[]");
  StructureDoc& x = set.ensure_notebook_doc("x");
  StructureDoc& y = set.ensure_notebook_doc("y");
  // Moved: tombstoned in root, live in x.
  ASSERT_TRUE(set.root().upsert_page(parse(R"({"id":"moved"})")));
  set.root().tombstone_pages({"moved"}, 1);
  ASSERT_TRUE(x.upsert_page(parse(R"({"id":"moved"})")));
  // Tombstoned twice: the later copy wins; equal times keep the first visited.
  ASSERT_TRUE(set.root().upsert_page(parse(R"({"id":"twice","title":"root"})")));
  set.root().tombstone_pages({"twice"}, 5);
  ASSERT_TRUE(y.upsert_page(parse(R"({"id":"twice","title":"y"})")));
  y.tombstone_pages({"twice"}, 9);
  ASSERT_TRUE(set.root().upsert_page(parse(R"({"id":"tie","title":"root"})")));
  set.root().tombstone_pages({"tie"}, 9);
  ASSERT_TRUE(x.upsert_page(parse(R"({"id":"tie","title":"x"})")));
  x.tombstone_pages({"tie"}, 9);
  ASSERT_TRUE(x.upsert_page(parse(R"({"id":"B","icon":"i"})")));
  x.tombstone_pages({"B"}, 9);
  ASSERT_TRUE(x.upsert_page(parse(R"({"id":"gone"})")));
  x.purge_pages({"gone"}, 3);

  EXPECT_EQ(support::json::to_text(set.trash_list()),
            R"([{"databaseId":null,"deletedAt":9,"icon":"i","iconColor":null,"id":"B","notebookId":null,"parentId":null,"title":""},)"
            R"({"databaseId":null,"deletedAt":9,"icon":null,"iconColor":null,"id":"tie","notebookId":null,"parentId":null,"title":"root"},)"
            R"({"databaseId":null,"deletedAt":9,"icon":null,"iconColor":null,"id":"twice","notebookId":null,"parentId":null,"title":"y"}])");
}

TEST(StructureTrash, TombstonedTaskOrigins) {
  DocSet set = DocSet::new_seeded("v");
  StructureDoc& root = set.root();
  ASSERT_TRUE(root.upsert_task(parse(R"({"id":"t1","originPageId":"p","originBlockId":"b"})")));
  ASSERT_TRUE(root.upsert_task(parse(R"({"id":"t2","originPageId":"p"})")));
  ASSERT_TRUE(root.upsert_task(parse(R"({"id":"t3","originPageId":"p","originBlockId":"b"})")));
  ASSERT_TRUE(root.upsert_task(parse(R"({"id":"t4","originPageId":"p","originBlockId":"b"})")));
  root.tombstone_tasks({"t1", "t2", "t4"}, 7);
  ASSERT_TRUE(set_scalar_field(*record_map(root.root(RootMap::Tasks), "t3"), "deletedAt", 2.5));
  root.purge_tasks({"t4"}, 8);
  EXPECT_EQ(support::json::to_text(set.tombstoned_task_origins()),
            R"([{"deletedAt":7,"originBlockId":"b","originPageId":"p","taskId":"t1"},)"
            R"({"deletedAt":0,"originBlockId":"b","originPageId":"p","taskId":"t3"}])");
}

}  // namespace
}  // namespace morva::crdt

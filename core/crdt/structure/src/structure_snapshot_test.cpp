#include <gtest/gtest.h>

#include "morva/crdt/doc_set.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;

TEST(StructureSnapshot, EmptySetText) {
  DocSet set = DocSet::new_seeded("vault-1");
  EXPECT_EQ(support::json::to_text(set.snapshot()),
            R"({"activity":[],"attachments":[],"databases":[],"meta":{"schemaVersion":3,"vaultId":"vault-1"},)"
            R"("notebooks":[],"pages":[],"reminders":[],"sharedKeys":{},"sharedNotebooks":[],"sharedNotes":[],)"
            R"("smartFolders":[],"taskLists":[],"taskSchemas":[],"tasks":[],"views":[]})");
  EXPECT_EQ(set.snapshot_notebook("none"), std::nullopt);
}

TEST(StructureSnapshot, MergedSectionsKeepOneCopyPerId) {
  DocSet set = DocSet::new_seeded("v");
  StructureDoc& a = set.ensure_notebook_doc("nb-a");
  StructureDoc& b = set.ensure_notebook_doc("nb-b");
  ASSERT_TRUE(set.root().upsert_page(parse(R"({"id":"p1","title":"root"})")));
  ASSERT_TRUE(a.upsert_page(parse(R"({"id":"p1","title":"a"})")));
  ASSERT_TRUE(set.root().upsert_page(parse(R"({"id":"p2","title":"root"})")));
  set.root().tombstone_pages({"p2"}, 1);
  ASSERT_TRUE(b.upsert_page(parse(R"({"id":"p2","title":"b"})")));
  ASSERT_TRUE(b.upsert_task(parse(R"({"id":"t","title":"b"})")));
  ASSERT_TRUE(a.upsert_task(parse(R"({"id":"t","title":"a"})")));
  ASSERT_TRUE(set.upsert_notebook(parse(R"({"id":"nb-a","name":"root"})")));
  ASSERT_TRUE(a.upsert_notebook(parse(R"({"id":"nb-a","name":"own"})")));
  ASSERT_TRUE(a.upsert_reminder(parse(R"({"id":"r"})")));
  ASSERT_TRUE(a.record_activity(parse(R"({"id":"e2"})")));
  ASSERT_TRUE(b.record_activity(parse(R"({"id":"e1"})")));
  ASSERT_TRUE(set.root().record_activity(parse(R"({"id":"e2","kind":"root"})")));

  const Json snap = set.snapshot();
  const auto field = [&](const char* section, const char* member) {
    std::string out;
    for (const auto& e : snap[section]) out += e["id"].get<std::string>() + "=" + support::json::to_text(e[member]) + " ";
    return out;
  };
  EXPECT_EQ(field("pages", "title"), R"(p1="root" p2="b" )");
  EXPECT_EQ(field("tasks", "title"), R"(t="a" )");
  EXPECT_EQ(field("notebooks", "name"), R"(nb-a="own" )");
  EXPECT_EQ(field("activity", "kind"), R"(e1="comment" e2="root" )");
  EXPECT_TRUE(snap["reminders"].empty()) << "reminders come from the root document alone";
  EXPECT_EQ((*set.snapshot_notebook("nb-a"))["reminders"].size(), 1u);
  EXPECT_EQ((*set.snapshot_notebook("nb-a"))["meta"]["vaultId"], "v");
}

}  // namespace
}  // namespace morva::crdt

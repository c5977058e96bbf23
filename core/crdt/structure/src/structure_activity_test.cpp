#include <gtest/gtest.h>

#include "morva/crdt/structure_doc.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;

std::string listed(const StructureDoc& doc) {
  std::string out;
  for (const auto& record : doc.list_activity()) out += support::json::to_text(record) + "\n";
  return out;
}

TEST(StructureActivity, RecordsListWithDefaults) {
  StructureDoc doc;
  ASSERT_TRUE(doc.record_activity(parse(R"({"id":"e1","kind":"mention","at":5})")));
  ASSERT_TRUE(doc.record_activity(parse(R"({"id":"e2","pageId":"p","threadAuthors":["a"],"extra":1})")));
  EXPECT_EQ(listed(doc),
            R"({"at":5,"authorPub":"","excerpt":"","id":"e1","kind":"mention","notebookId":null,"pageId":"",)"
            R"("targetPub":null,"threadAuthors":null,"threadId":null})"
            "\n"
            R"({"at":0,"authorPub":"","excerpt":"","id":"e2","kind":"comment","notebookId":null,"pageId":"p",)"
            R"("targetPub":null,"threadAuthors":["a"],"threadId":null})"
            "\n");
  // Stored fields hold null for what the event left out.
  auto record = record_map(doc.root(RootMap::Activity), "e1");
  ASSERT_TRUE(record);
  EXPECT_EQ(read_json_field(*record, "excerpt"), Json(nullptr));
  EXPECT_EQ(read_json_field(*record, "extra"), std::nullopt);
}

TEST(StructureActivity, IgnoredEventsAndRepeatsWriteNothing) {
  StructureDoc doc;
  ASSERT_TRUE(doc.record_activity(parse(R"({"id":"e1","at":5})")));
  const uint64_t ops = doc.doc().len_ops();
  for (std::string_view event : {R"({"id":"e1","at":5.0})", R"({"id":""})", R"({"id":7})", R"({"at":1})", "[1]"}) {
    ASSERT_TRUE(doc.record_activity(parse(event))) << event;
    EXPECT_EQ(doc.doc().len_ops(), ops) << event;
  }
  auto refused = doc.record_activity(parse(R"({"id":"e9","kind":"k","at":1e20})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(doc.doc().len_ops(), ops);
  EXPECT_EQ(doc.list_activity().size(), 1u);
}

TEST(StructureActivity, PruneDeletesRecordsBeforeTheCutOff) {
  StructureDoc doc;
  for (std::string_view event : {R"({"id":"a99","at":99})", R"({"id":"a100","at":100})", R"({"id":"none"})",
                                 R"({"id":"text","at":"500"})", R"({"id":"neg","at":-5})", R"({"id":"frac","at":99.5})"}) {
    ASSERT_TRUE(doc.record_activity(parse(event)));
  }
  const uint64_t ops = doc.doc().len_ops();
  doc.prune_activity(-10);
  EXPECT_EQ(doc.doc().len_ops(), ops) << "nothing old: no commit";
  doc.prune_activity(0);
  EXPECT_EQ(doc.list_activity().size(), 5u) << "only the negative time is before 0";
  doc.prune_activity(100);
  std::vector<std::string> ids;
  for (const auto& r : doc.list_activity()) ids.push_back(r["id"]);
  EXPECT_EQ(ids, std::vector<std::string>{"a100"});
}

TEST(StructureActivity, ListSkipsTombstonesAndSortsByIdBytes) {
  StructureDoc doc;
  for (std::string_view event : {R"({"id":"a9","at":1})", R"({"id":"a10","at":2})", R"({"id":"gone","at":3})"}) {
    ASSERT_TRUE(doc.record_activity(parse(event)));
  }
  ASSERT_TRUE(set_scalar_field(*record_map(doc.root(RootMap::Activity), "gone"), "deletedAt", 4));
  std::vector<std::string> ids;
  for (const auto& r : doc.list_activity()) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"a10", "a9"}));
}

}  // namespace
}  // namespace morva::crdt

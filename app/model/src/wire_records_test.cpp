#include "morva/app/model/wire_records.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

std::string wire_of(const PreviewPage& p) {
  json::Out out;
  writePageWire(out, p);
  return *out.finish();
}

TEST(WireRecords, SnapshotSectionsReadOnTheirOwn) {
  PreviewPage page;
  page.id = "p1";
  page.sortKey = "a0";
  page.title = "Hello";
  Notebook nb{"nb1", "Home", std::nullopt, std::nullopt, std::nullopt, 1, 2};
  TaskList list{"l1", "nb1", "a0", "Inbox", std::nullopt, std::nullopt, 1, 2};
  const std::string pages = "[" + wire_of(page) + R"(,{"id":"broken"}])";
  const std::string text = R"({"notebooks":[)" + *json::encode(nb) + R"(],"pages":)" + pages +
                           R"(,"taskLists":[)" + *json::encode(list) + R"(],"views":{"not":"an array"},)" +
                           R"("smartFolders":[{"id":"sf","anything":[1,2]}]})";
  auto s = decode_snapshot_records(text);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->pages.size(), 1u) << "the page its reader rejects is skipped";
  EXPECT_EQ(s->pages[0].title, "Hello");
  EXPECT_EQ(s->notebooks, std::vector<Notebook>{nb});
  ASSERT_EQ(s->task_lists.size(), 1u);
  EXPECT_TRUE(s->views.empty()) << "a section of another type is empty, the rest is read";
  EXPECT_TRUE(s->includes_task_entities);
  ASSERT_EQ(s->smart_folders.size(), 1u);
  EXPECT_EQ(support::json::to_text(s->smart_folders[0]), R"({"anything":[1,2],"id":"sf"})");

  struct Case {
    const char* text;
    bool readable;
    bool task_entities;
  };
  const Case cases[] = {
      {"{}", true, false},
      {R"({"taskLists":[]})", true, true},
      {R"({"pages":[{"id":"x"}, 3]})", true, false},
      {"[]", false, false},
      {"not json", false, false},
  };
  for (const auto& c : cases) {
    auto r = decode_snapshot_records(c.text);
    ASSERT_EQ(r.has_value(), c.readable) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->includes_task_entities, c.task_entities) << c.text;
    EXPECT_TRUE(r->pages.empty() && r->notebooks.empty() && r->task_lists.empty()) << c.text;
  }
}

TEST(WireRecords, LocalExtrasRoundTripAndRequiredKeys) {
  const std::string text =
      R"({"version":2,"pageExtras":{"p1":{"blocks":[],"bodyPreview":"hi","isPinned":true,"shared":false,)"
      R"("panelSpec":{"legacy":[true]}},"p2":{"blocks":[],"bodyPreview":"","isPinned":false,"shared":true,)"
      R"("panelSpec":null}},"files":[],"backgroundTint":"olive","accentTint":"system","databaseOrder":["d2","d1"],)"
      R"("panelRootSpecs":{"root":{"w":1}},"panelWidgetsPurged":false})";
  auto extras = json::decode(text, readLocalExtras);
  ASSERT_TRUE(extras) << extras.error().text();
  EXPECT_FALSE(extras->fileFolders) << "optional keys stay absent";
  EXPECT_FALSE(extras->activeNotebookId);
  EXPECT_TRUE(extras->pageExtras.at("p1").panelSpec);
  EXPECT_FALSE(extras->pageExtras.at("p2").panelSpec) << "null is absent";
  auto again = json::encode(*extras);
  ASSERT_TRUE(again);
  auto reread = json::decode(*again, readLocalExtras);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*json::encode(*reread), *again);
  EXPECT_NE(again->find(R"("panelSpec":{"legacy":[true]})"), std::string::npos) << *again;
  EXPECT_EQ(again->find("fileFolders"), std::string::npos);

  for (const char* missing : {"backgroundTint", "version", "pageExtras", "files", "accentTint"}) {
    auto doc = *json::parse(text);
    doc.erase(missing);
    EXPECT_FALSE(readLocalExtras(doc)) << missing;
  }
  auto doc = *json::parse(text);
  doc["pageExtras"]["p1"].erase("isPinned");
  EXPECT_FALSE(readLocalExtras(doc)) << "a page's required key fails the whole text";
}

}  // namespace
}  // namespace morva::app::model

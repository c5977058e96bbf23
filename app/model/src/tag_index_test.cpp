#include "morva/app/model/tag_index.h"

#include <gtest/gtest.h>

#include <map>


namespace morva::app::model {
namespace {

using namespace std::chrono_literals;

std::vector<QString> tags(std::initializer_list<const char*> list) {
  std::vector<QString> out;
  for (const char* t : list) out.push_back(QString::fromUtf8(t));
  return out;
}

TEST(TagIndex, ExtractsTagsNotWordsOrEntities) {
  struct Case {
    const char* text;
    std::vector<QString> want;
  };
  const Case cases[] = {
      {"Heute #Projekt und #projekt, #idee-2025 und #2025", tags({"projekt", "idee-2025"})},
      {"mail#tag C## &#x snake_#x", {}},
      {"(#a)", tags({"a"})},
      {"#Über", tags({"über"})},
      {"#start then #x_y-z", tags({"start", "x_y-z"})},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_tags(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(TagIndex, PageMovesToExactlyItsTags) {
  TagIndexMap index;
  update_tag_index(index, "p1", tags({"a", "b"}));
  update_tag_index(index, "p2", tags({"b"}));
  update_tag_index(index, "p1", tags({"b", "c"}));
  EXPECT_EQ(index, (TagIndexMap{{"b", {"p1", "p2"}}, {"c", {"p1"}}})) << "a lost its only page";
  update_tag_index(index, "p1", {});
  update_tag_index(index, "p2", {});
  EXPECT_TRUE(index.empty());
}

// Pages with stored texts; each text is read when asked for and arrives
// 100 ms later.
struct Fixture {
  runtime::VirtualScheduler scheduler;
  std::vector<QString> pages;
  std::map<QString, QString> texts;
  int reads = 0;
  std::unique_ptr<TagIndexer> indexer;

  Fixture() {
    indexer = std::make_unique<TagIndexer>(
        scheduler, TagIndexer::Source{[this] { return pages; },
                                      [this](QString page) -> runtime::Task<QString> {
                                        ++reads;
                                        auto it = texts.find(page);
                                        QString text = it == texts.end() ? QString() : it->second;
                                        co_await runtime::sleep_for(scheduler, 100ms);
                                        co_return text;
                                      }});
  }
  void settle() {
    scheduler.advance(TagIndexer::kPause);
    for (int i = 0; i < 20; ++i) scheduler.advance(100ms);
  }
};

TEST(TagIndex, RebuildIndexesTheActiveNotebookAndKeepsTheEditorsTags) {
  Fixture f;
  f.pages = {"p1", "p2", "p3"};
  f.texts = {{"p1", "#alpha #beta"}, {"p2", "#beta"}};
  f.indexer->schedule(1);
  EXPECT_TRUE(f.indexer->index().get().empty()) << "nothing before the pause";
  f.settle();
  EXPECT_EQ(f.indexer->index().get(), (TagIndexMap{{"alpha", {"p1"}}, {"beta", {"p1", "p2"}}}));

  // The editor removes the last "#alpha" from p1: gone at once, and the
  // next rebuild (from the older stored text) keeps the editor's tags.
  f.indexer->set_note_tags("p1", tags({"beta"}));
  EXPECT_EQ(f.indexer->index().get(), (TagIndexMap{{"beta", {"p1", "p2"}}}));
  f.indexer->schedule(2);
  f.settle();
  EXPECT_EQ(f.indexer->index().get(), (TagIndexMap{{"beta", {"p1", "p2"}}}));

  // The same signature starts nothing.
  const int reads = f.reads;
  f.indexer->schedule(2);
  f.settle();
  EXPECT_EQ(f.reads, reads);
}

TEST(TagIndex, ANewerRebuildCancelsTheRunningOne) {
  Fixture f;
  f.pages = {"p1", "p2"};
  f.texts = {{"p1", "#old"}, {"p2", "#old"}};
  int notified = 0;
  f.indexer->index().observe([&] { ++notified; });
  f.indexer->schedule(1);
  f.scheduler.advance(TagIndexer::kPause);  // the first rebuild now waits on p1's text
  f.texts = {{"p1", "#new"}};
  f.indexer->schedule(2);
  f.settle();
  EXPECT_EQ(f.indexer->index().get(), (TagIndexMap{{"new", {"p1"}}}));
  EXPECT_EQ(notified, 1) << "the cancelled rebuild never stored its index";
}

TEST(TagIndex, EmptyNotebookStillCarriesTheOpenPagesTags) {
  Fixture f;
  f.indexer->set_note_tags("open", tags({"x"}));
  f.indexer->schedule(1);
  f.settle();
  EXPECT_EQ(f.indexer->index().get(), (TagIndexMap{{"x", {"open"}}}));
}

TEST(TagIndex, GoneIndexerStopsItsRebuild) {
  Fixture f;
  f.pages = {"p1"};
  f.texts = {{"p1", "#a"}};
  f.indexer->schedule(1);
  f.indexer.reset();
  f.settle();
  EXPECT_EQ(f.reads, 0);
}

}  // namespace
}  // namespace morva::app::model

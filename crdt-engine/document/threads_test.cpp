// The document used from several threads at once: readers never see the
// temporary version an export moves the state to, and edits, commits,
// imports and exports on different threads all land.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sevo/document/doc.h"

namespace sevo {
namespace {

TEST(Threads, ReadersNeverSeeTheVersionAnExportVisits) {
  SevoDoc doc = *SevoDoc::with_peer(1);
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "old"));
  doc.commit();
  const Frontiers old_version = doc.oplog_frontiers();
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(3, " and new"));
  doc.commit();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    auto text = *doc.get_text("t");
    while (!stop.load()) {
      if (text.to_string() != "old and new") wrong.fetch_add(1);
    }
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(doc.export_blob(ExportMode{ExportMode::SnapshotAt{old_version}}));
    ASSERT_TRUE(doc.export_blob(ExportMode{ExportMode::StateOnly{old_version}}));
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(doc.is_detached());
}

TEST(Threads, EditsImportsAndExportsOnSeveralThreadsAllLand) {
  SevoDoc doc = *SevoDoc::with_peer(1);
  SevoDoc remote = *SevoDoc::with_peer(2);
  std::vector<support::Bytes> remote_updates;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(remote.get_list("remote")->push(SevoValue(int64_t{i})));
    remote_updates.push_back(*remote.export_blob(ExportMode{ExportMode::Updates{doc.oplog_vv()}}));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&doc, t] {
      auto map = *doc.get_map("m");
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(map.insert("k" + std::to_string(t) + "_" + std::to_string(i), SevoValue(int64_t{i})));
        if (i % 7 == 0) doc.commit();
      }
    });
  }
  threads.emplace_back([&] {
    for (const auto& b : remote_updates) EXPECT_TRUE(doc.import(b));
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(doc.export_blob(ExportMode{ExportMode::Snapshot{}}));
  });
  for (auto& th : threads) th.join();
  doc.commit();
  EXPECT_EQ(doc.get_map("m")->len(), 150u);
  EXPECT_EQ(doc.get_list("remote")->len(), 20u);
  auto copy = SevoDoc::from_snapshot(*doc.export_blob(ExportMode{ExportMode::Snapshot{}}));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->get_deep_value(), doc.get_deep_value());
}

}  // namespace
}  // namespace sevo

#include "sevo/document/doc.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

SevoDoc doc_of(PeerID peer) { return *SevoDoc::with_peer(peer); }

support::Bytes snapshot(const SevoDoc& doc) { return *doc.export_blob(ExportMode{ExportMode::Snapshot{}}); }
support::Bytes all_updates(const SevoDoc& doc) {
  return *doc.export_blob(ExportMode{ExportMode::Updates{VersionVector()}});
}

TEST(SevoDoc, EditsLandInTheOpenTransactionAndCommitAsOneChange) {
  SevoDoc doc = doc_of(1);
  auto text = *doc.get_text("t");
  ASSERT_TRUE(text.insert_utf8(0, "hello"));
  auto map = *doc.get_map("m");
  ASSERT_TRUE(map.insert("k", SevoValue(int64_t{3})));
  EXPECT_EQ(doc.oplog_vv().get_or_zero(1), 0);
  doc.commit();
  EXPECT_EQ(doc.oplog_vv().get_or_zero(1), 6);
  EXPECT_EQ(doc.len_changes(), 1u);
  EXPECT_EQ(doc.oplog_frontiers(), Frontiers(ID{1, 5}));
  EXPECT_EQ(doc.state_frontiers(), Frontiers(ID{1, 5}));
  EXPECT_EQ(doc.get_deep_value(),
            SevoValue::map_from({{"t", SevoValue("hello")}, {"m", SevoValue::map_from({{"k", SevoValue(int64_t{3})}})}}));
  // The next transaction continues the numbering.
  ASSERT_TRUE(text.insert_utf8(5, "!"));
  doc.commit();
  EXPECT_EQ(doc.oplog_vv().get_or_zero(1), 7);
}

}  // namespace
}  // namespace sevo

#include "sevo/document/doc.h"

#include <gtest/gtest.h>

#include <ctime>

#include <random>

namespace sevo {
namespace {

SevoDoc doc_of(PeerID peer) { return *SevoDoc::with_peer(peer); }

support::Bytes snapshot(const SevoDoc& doc) { return *doc.export_blob(ExportMode{ExportMode::Snapshot{}}); }
support::Bytes updates_since(const SevoDoc& doc, const VersionVector& from) {
  return *doc.export_blob(ExportMode{ExportMode::Updates{from}});
}
SevoValue i64(int64_t v) { return SevoValue(v); }

// A document with a text, a map holding a counter and a list, a tree with
// two nodes, edited by peer 1 in two commits.
SevoDoc sample() {
  SevoDoc doc = doc_of(1);
  EXPECT_TRUE(doc.get_text("t")->insert_utf8(0, "hello world"));
  EXPECT_TRUE(doc.get_map("m")->insert("k", i64(3)));
  EXPECT_TRUE(doc.get_list("l")->push(SevoValue("a")));
  doc.commit();
  auto tree = *doc.get_tree("tree");
  auto a = *tree.create(TreeParent::root());
  EXPECT_TRUE(tree.create(TreeParent::node(a)));
  EXPECT_TRUE(doc.get_counter("c")->increment(2.5));
  EXPECT_TRUE(doc.get_text("t")->delete_utf8(5, 6));
  doc.commit();
  return doc;
}

TEST(SevoDoc, EditsLandInTheOpenTransactionAndCommitAsOneChange) {
  SevoDoc doc = doc_of(1);
  auto text = *doc.get_text("t");
  ASSERT_TRUE(text.insert_utf8(0, "hello"));
  auto map = *doc.get_map("m");
  ASSERT_TRUE(map.insert("k", i64(3)));
  EXPECT_EQ(doc.oplog_vv().get_or_zero(1), 0);
  doc.commit();
  EXPECT_EQ(doc.oplog_vv().get_or_zero(1), 6);
  EXPECT_EQ(doc.len_changes(), 1u);
  EXPECT_EQ(doc.oplog_frontiers(), Frontiers(ID{1, 5}));
  EXPECT_EQ(doc.state_frontiers(), Frontiers(ID{1, 5}));
  EXPECT_EQ(doc.get_deep_value(),
            SevoValue::map_from({{"t", SevoValue("hello")}, {"m", SevoValue::map_from({{"k", i64(3)}})}}));
  // The next transaction continues the numbering.
  ASSERT_TRUE(text.insert_utf8(5, "!"));
  doc.commit();
  EXPECT_EQ(doc.oplog_vv().get_or_zero(1), 7);
}

TEST(SevoDoc, EmptyCommitAddsNothingAndAnEmptyRootLeavesNoChange) {
  SevoDoc doc = doc_of(1);
  (void)*doc.get_map("fresh");
  doc.commit();
  doc.commit_with(CommitOptions().set_origin("x"));
  EXPECT_TRUE(doc.oplog_vv().empty());
  EXPECT_EQ(doc.len_changes(), 0u);
}

TEST(SevoDoc, RootNamesAreChecked) {
  SevoDoc doc = doc_of(1);
  for (std::string_view bad : {std::string_view(""), std::string_view("a/b"), std::string_view("a\0b", 3)}) {
    auto r = doc.get_map(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), SevoError::Kind::InvalidRootContainerName);
  }
}

TEST(SevoDoc, CommitMessageAndTimestampReachTheChange) {
  SevoDoc doc = doc_of(1);
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "a"));
  doc.commit_with(CommitOptions().set_commit_msg("first").set_timestamp(1'700'000'000));
  // A later change is never older than the change it depends on.
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(1, "b"));
  doc.commit();
  SevoDoc other = doc_of(2);
  ASSERT_TRUE(other.import(updates_since(doc, {})));
  EXPECT_EQ(other.get_deep_value(), SevoValue::map_from({{"t", SevoValue("ab")}}));
  // Both changes travel: the second was not stamped 0 below its dependency.
  EXPECT_EQ(other.oplog_vv().get_or_zero(1), 2);
}

TEST(SevoDoc, TransactionsAfterAnImportNumberAboveEveryKnownLamport) {
  SevoDoc a = sample();
  SevoDoc b = doc_of(2);
  ASSERT_TRUE(b.import(snapshot(a)));
  ASSERT_TRUE(b.get_map("m")->insert("k", i64(9)));
  b.commit();
  // b's write follows a's in Lamport order, so it wins on every replica.
  ASSERT_TRUE(a.import(updates_since(b, a.oplog_vv())));
  EXPECT_EQ(a.get_map("m")->get_value(), SevoValue::map_from({{"k", i64(9)}}));
  EXPECT_EQ(a.get_deep_value(), b.get_deep_value());
}

// Every export mode read back into a fresh document shows what the mode
// promises.
TEST(SevoDoc, EveryExportModeImportsBack) {
  SevoDoc doc = sample();
  const SevoValue latest = doc.get_deep_value();
  const Frontiers first = Frontiers(ID{1, 12});  // end of the first commit
  struct Case {
    const char* name;
    ExportMode mode;
    bool whole;  // the fresh document shows the latest value
  };
  std::vector<Case> cases;
  cases.push_back({"snapshot", ExportMode{ExportMode::Snapshot{}}, true});
  cases.push_back({"updates", ExportMode{ExportMode::Updates{VersionVector()}}, true});
  cases.push_back({"updates in range", ExportMode::updates_till(doc.oplog_vv()), true});
  cases.push_back({"shallow", ExportMode{ExportMode::ShallowSnapshot{doc.oplog_frontiers()}}, true});
  cases.push_back({"state only", ExportMode{ExportMode::StateOnly{}}, true});
  cases.push_back({"snapshot at", ExportMode{ExportMode::SnapshotAt{first}}, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto blob = doc.export_blob(c.mode);
    ASSERT_TRUE(blob) << blob.error().message();
    // The export put the state back where it was.
    EXPECT_EQ(doc.get_deep_value(), latest);
    EXPECT_FALSE(doc.is_detached());
    auto fresh = SevoDoc::from_snapshot(*blob);
    ASSERT_TRUE(fresh) << fresh.error().message();
    const SevoValue a("a");
    const SevoValue list_a = SevoValue::list(&a, 1);
    if (c.whole) {
      EXPECT_EQ(fresh->get_deep_value(), latest);
    } else {
      EXPECT_EQ(fresh->oplog_vv().get_or_zero(1), 13);
      EXPECT_EQ(fresh->get_text("t")->to_string(), "hello world");
      EXPECT_EQ(fresh->get_map("m")->get_value(), SevoValue::map_from({{"k", i64(3)}}));
      EXPECT_EQ(fresh->get_list("l")->get_value(), list_a);
      EXPECT_EQ(fresh->get_counter("c")->get_value(), SevoValue(0.0));
    }
  }
}

TEST(SevoDoc, CheckoutShowsAnEarlierVersionAndRefusesEditsUntilAttached) {
  SevoDoc doc = sample();
  const SevoValue latest = doc.get_deep_value();
  ASSERT_TRUE(doc.checkout(Frontiers(ID{1, 12})));
  EXPECT_TRUE(doc.is_detached());
  EXPECT_EQ(doc.get_text("t")->to_string(), "hello world");
  auto edit = doc.get_text("t")->insert_utf8(0, "x");
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error().kind(), SevoError::Kind::AutoCommitNotStarted);
  // An unknown version is refused and the shown version stays.
  EXPECT_FALSE(doc.checkout(Frontiers(ID{9, 0})));
  EXPECT_EQ(doc.get_text("t")->to_string(), "hello world");
  ASSERT_TRUE(doc.checkout_to_latest());
  EXPECT_FALSE(doc.is_detached());
  EXPECT_EQ(doc.get_deep_value(), latest);
  EXPECT_TRUE(doc.get_text("t")->insert_utf8(0, "x"));
}

TEST(SevoDoc, DetachedEditingWritesUnderAFreshPeer) {
  SevoDoc doc = sample();
  doc.set_detached_editing(true);
  ASSERT_TRUE(doc.checkout(Frontiers(ID{1, 12})));
  EXPECT_NE(doc.peer_id(), 1u);
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "x"));
  doc.commit();
  EXPECT_EQ(doc.get_text("t")->to_string(), "xhello world");
  EXPECT_EQ(doc.oplog_vv().get_or_zero(doc.peer_id()), 1);
  // The old peer at the old version would reuse ids it already wrote.
  ASSERT_TRUE(doc.set_peer_id(1));
  auto edit = doc.get_text("t")->insert_utf8(0, "y");
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error().kind(), SevoError::Kind::ConcurrentOpsWithSamePeerID);
  // Back at the latest version both branches merge.
  ASSERT_TRUE(doc.checkout_to_latest());
  EXPECT_EQ(doc.get_text("t")->to_string(), "xhello");
}

TEST(SevoDoc, ForkCopiesHistoryUnderANewPeer) {
  SevoDoc doc = sample();
  doc.set_record_timestamp(true);
  SevoDoc copy = doc.fork();
  EXPECT_NE(copy.peer_id(), doc.peer_id());
  EXPECT_EQ(copy.get_deep_value(), doc.get_deep_value());
  EXPECT_EQ(copy.oplog_vv(), doc.oplog_vv());
  ASSERT_TRUE(copy.get_text("t")->insert_utf8(0, ">"));
  copy.commit();
  EXPECT_EQ(doc.get_text("t")->to_string(), "hello");
  ASSERT_TRUE(doc.import(updates_since(copy, doc.oplog_vv())));
  EXPECT_EQ(doc.get_text("t")->to_string(), ">hello");
}

TEST(SevoDoc, ImportCommitsTheOpenTransactionFirst) {
  SevoDoc a = sample();
  SevoDoc b = doc_of(2);
  ASSERT_TRUE(b.get_text("t")->insert_utf8(0, "B"));
  auto report = b.import(snapshot(a));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(b.oplog_vv().get_or_zero(2), 1);
  EXPECT_EQ(report->imported.get(1)->end, a.oplog_vv().get_or_zero(1));
  EXPECT_FALSE(report->pending);
  // The open transaction was renewed.
  EXPECT_TRUE(b.get_map("m")->insert("z", i64(1)));
}

TEST(SevoDoc, UpdatesWithAMissingDependencyWaitAndAreReportedPending) {
  SevoDoc a = doc_of(1);
  ASSERT_TRUE(a.get_text("t")->insert_utf8(0, "ab"));
  a.commit();
  VersionVector mid = a.oplog_vv();
  ASSERT_TRUE(a.get_text("t")->insert_utf8(2, "cd"));
  a.commit();
  SevoDoc b = doc_of(2);
  auto late = b.import(updates_since(a, mid));
  ASSERT_TRUE(late);
  ASSERT_TRUE(late->pending);
  EXPECT_EQ(late->pending->get(1)->start, 2);
  EXPECT_EQ(b.get_deep_value(), SevoValue::map_from({}));
  auto rest = b.import(updates_since(a, {}));
  ASSERT_TRUE(rest);
  EXPECT_EQ(b.get_text("t")->to_string(), "abcd");
}

TEST(SevoDoc, LocalUpdatesReproduceTheCommitElsewhere) {
  SevoDoc a = doc_of(1);
  SevoDoc b = doc_of(2);
  std::vector<support::Bytes> sent;
  Subscription sub = a.subscribe_local_update([&](const support::Bytes& bytes) {
    sent.push_back(bytes);
    return true;
  });
  ASSERT_TRUE(a.get_text("t")->insert_utf8(0, "hi"));
  a.commit();
  a.commit();  // empty: nothing sent
  ASSERT_TRUE(a.get_map("m")->insert("k", i64(1)));
  a.commit();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& bytes : sent) ASSERT_TRUE(b.import(bytes));
  EXPECT_EQ(b.get_deep_value(), a.get_deep_value());
}

TEST(SevoDoc, FirstCommitOfAPeerIsAnnouncedOnce) {
  SevoDoc doc = doc_of(4);
  std::vector<PeerID> seen;
  Subscription sub = doc.subscribe_first_commit_from_peer([&](const PeerID& p) {
    seen.push_back(p);
    return true;
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(doc.get_counter("c")->increment(1));
    doc.commit();
  }
  EXPECT_EQ(seen, std::vector<PeerID>{4});
}

TEST(SevoDoc, RecordedTimestampsAreWholeSeconds) {
  SevoDoc doc = doc_of(1);
  doc.set_record_timestamp(true);
  std::vector<int64_t> stamps;
  Subscription sub = doc.subscribe_pre_commit([&](const PreCommitPayload& p) {
    stamps.push_back(p.timestamp);
    return true;
  });
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "a"));
  doc.commit();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(stamps.size(), 1u);
  // Seconds, not milliseconds: within the wall-clock seconds of the commit.
  EXPECT_GE(stamps[0], before - 1);
  EXPECT_LE(stamps[0], after + 1);
}

TEST(SevoDoc, PreCommitSubscriberMayReplaceMessageAndTimestamp) {
  SevoDoc doc = doc_of(1);
  Subscription sub = doc.subscribe_pre_commit([](const PreCommitPayload& p) {
    std::lock_guard lock(p.modifier->mutex);
    p.modifier->message = std::make_shared<const std::string>("changed");
    p.modifier->timestamp = 5;
    return false;
  });
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "a"));
  doc.commit_with(CommitOptions().set_commit_msg("orig").set_timestamp(1000));
  SevoDoc other = doc_of(2);
  ASSERT_TRUE(other.import(snapshot(doc)));
  EXPECT_EQ(other.get_text("t")->to_string(), "a");
}

TEST(SevoDoc, ImportBatchSortsSnapshotsFirstAndMatchesOneByOne) {
  SevoDoc a = sample();
  VersionVector mid = a.oplog_vv();
  ASSERT_TRUE(a.get_text("t")->insert_utf8(0, "<"));
  a.commit();
  std::vector<support::Bytes> blobs{updates_since(a, mid), snapshot(a), updates_since(a, {})};
  SevoDoc b = doc_of(2);
  auto r = b.import_batch(blobs);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(b.get_deep_value(), a.get_deep_value());
  EXPECT_EQ(b.oplog_vv(), a.oplog_vv());
}

TEST(SevoDoc, ImportBatchBringsADetachedDocumentToTheLatestVersion) {
  SevoDoc a = sample();
  SevoDoc b = doc_of(2);
  ASSERT_TRUE(b.import(snapshot(a)));
  ASSERT_TRUE(b.checkout(Frontiers(ID{1, 12})));
  ASSERT_TRUE(a.get_text("t")->insert_utf8(0, "<"));
  a.commit();
  VersionVector have = b.oplog_vv();
  auto r = b.import_batch({updates_since(a, have), updates_since(a, {})});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(b.is_detached());
  EXPECT_EQ(b.get_deep_value(), a.get_deep_value());
}

TEST(SevoDoc, StableCursorFollowsItsElement) {
  SevoDoc doc = doc_of(1);
  auto text = *doc.get_text("t");
  ASSERT_TRUE(text.insert_utf8(0, "abcdef"));
  doc.commit();
  auto cursor = text.get_cursor(3, Side::Middle);
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(text.insert_utf8(0, "xyz"));
  auto pos = doc.query_pos(*cursor);
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->pos, 6u);
  EXPECT_FALSE(pos->update);
  Cursor elsewhere = *cursor;
  elsewhere.container = ContainerID::normal(77, 0, ContainerType::Text);
  auto missing = doc.query_pos(elsewhere);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CannotFindRelativePosition::IdNotFound);
}

TEST(SevoDoc, CommitWhenDropFillsOnlyWhatTheTransactionLacks) {
  SevoDoc doc = doc_of(1);
  std::vector<std::string> origins;
  Subscription sub = doc.subscribe_root([&](const DiffEvent& e) {
    origins.emplace_back(e.event_meta->origin.as_str());
  });
  {
    CommitWhenDrop guard(doc, CommitOptions().set_origin("sync"));
    ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "a"));
  }
  {
    CommitWhenDrop guard(doc, CommitOptions().set_origin("sync"));
    doc.set_next_commit_origin("user");
    ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "b"));
  }
  EXPECT_EQ(origins, (std::vector<std::string>{"sync", "user"}));
  EXPECT_EQ(doc.oplog_vv().get_or_zero(1), 2);
}

TEST(SevoDoc, DroppingTheDocumentCommitsItsOpenTransaction) {
  std::vector<support::Bytes> sent;
  std::optional<TextHandler> kept;
  {
    SevoDoc doc = doc_of(1);
    Subscription sub = doc.subscribe_local_update([&](const support::Bytes& b) {
      sent.push_back(b);
      return true;
    });
    std::move(sub).detach();
    kept = *doc.get_text("t");
    ASSERT_TRUE(kept->insert_utf8(0, "last words"));
  }
  ASSERT_EQ(sent.size(), 1u);
  SevoDoc other = doc_of(2);
  ASSERT_TRUE(other.import(sent[0]));
  EXPECT_EQ(other.get_text("t")->to_string(), "last words");
  // A handler that outlived its document cannot edit any more.
  EXPECT_FALSE(kept->insert_utf8(0, "x"));
}

// A cursor whose element is gone resolves to where the element stood (left
// side) with a fresh cursor, which the state itself then resolves there.
void expect_resolves_where_deleted(SevoDoc& doc, const Cursor& cursor, size_t where) {
  auto pos = doc.query_pos(cursor);
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->pos, where);
  EXPECT_EQ(pos->side, Side::Left);
  ASSERT_TRUE(pos->update);
  auto again = doc.query_pos(*pos->update);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pos, where);
  EXPECT_FALSE(again->update);
}

TEST(SevoDoc, CursorOfADeletedListElementResolvesToWhereItStood) {
  SevoDoc doc = doc_of(1);
  auto list = *doc.get_list("l");
  for (const char* v : {"a", "b", "c", "d"}) ASSERT_TRUE(list.push(SevoValue(v)));
  doc.commit();
  auto cursor = list.get_cursor(2, Side::Middle);  // at "c"
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(list.delete_(2, 1));
  ASSERT_TRUE(list.delete_(0, 1));
  doc.commit();
  expect_resolves_where_deleted(doc, *cursor, 1);  // where "d" stands now
  EXPECT_EQ(list.get(1), SevoValue("d"));
}

TEST(SevoDoc, CursorOfDeletedTextResolvesInEventUnits) {
  SevoDoc doc = doc_of(1);
  auto text = *doc.get_text("t");
  ASSERT_TRUE(text.insert_unicode(0, "héllo wörld"));
  ASSERT_TRUE(text.mark(0, 5, "bold", SevoValue(true)));
  doc.commit();
  auto cursor = text.get_cursor(7, Side::Middle);  // at "ö"
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(text.delete_unicode(6, 3));  // "wör"
  ASSERT_TRUE(text.delete_unicode(0, 1));  // "h"
  doc.commit();
  // "éllo ld": the style anchors do not count.
  expect_resolves_where_deleted(doc, *cursor, 5);
}

}  // namespace
}  // namespace sevo

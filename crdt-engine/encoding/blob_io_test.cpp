#include "sevo/encoding/blob_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "sevo/encoding/export_blob.h"
#include "sevo/encoding/import_blob.h"
#include "sevo/encoding/test_blobs.h"
#include "sevo/encoding/test_docs.h"

namespace sevo {
namespace {

using test::TestDoc;

// Peer 1 writes, peer 2 builds on it, peer 1 answers.
void build(TestDoc& d) {
  ASSERT_TRUE(d.set(1, "a", SevoValue(1), 10));
  ASSERT_TRUE(d.set(2, "b", SevoValue(2), 20));
  ASSERT_TRUE(d.set(1, "c", SevoValue(3), 30));
}

Bytes exported(TestDoc& d, const ExportMode& mode) {
  auto blob = export_blob(d.oplog, d.state, mode);
  EXPECT_TRUE(blob) << (blob ? "" : blob.error().message());
  return blob ? *blob : Bytes{};
}

TEST(BlobIo, UpdatesReachAnotherDocumentsOpLogWhateverTheOrder) {
  TestDoc a;
  build(a);
  // Peer 2's change alone waits for peer 1's first change.
  Bytes only_b = exported(a, ExportMode{ExportMode::UpdatesInRange{std::vector<IdSpan>{IdSpan::make(2, 0, 1)}}});
  Bytes everything = exported(a, ExportMode{ExportMode::Updates{VersionVector{}}});
  TestDoc b;
  auto first = import_blob(b.oplog, b.state, only_b);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->loaded_snapshot);
  EXPECT_TRUE(first->status.success.map().empty());
  ASSERT_EQ(first->status.pending.size(), 1u);
  EXPECT_EQ(first->status.pending[0], IdSpan::make(2, 0, 1));
  // A later import reports only its own waiting changes, not those that
  // waited before it.
  TestDoc other;
  ASSERT_TRUE(other.set(9, "elsewhere", SevoValue(0)));
  auto unrelated = import_blob(b.oplog, b.state, exported(other, ExportMode{ExportMode::Updates{VersionVector{}}}));
  ASSERT_TRUE(unrelated) << unrelated.error();
  EXPECT_TRUE(unrelated->status.pending.empty());
  EXPECT_FALSE(b.oplog.pending_changes().empty());
  auto second = import_blob(b.oplog, b.state, everything);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->status.pending.empty());
  EXPECT_EQ(second->status.success.get(1), (VersionRange::Range{0, 2}));
  EXPECT_EQ(second->status.success.get(2), (VersionRange::Range{0, 1}));
  EXPECT_EQ(b.oplog.dag().vv().get_or_zero(1), 2);
  EXPECT_EQ(b.oplog.dag().vv().get_or_zero(2), 1);
  // The same blob again changes nothing.
  auto again = import_blob(b.oplog, b.state, everything);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->status.success.map().empty());
  // A snapshot into a document that has history adds its changes like updates.
  TestDoc c;
  ASSERT_TRUE(c.set(9, "own", SevoValue(true)));
  auto snap = import_blob(c.oplog, c.state, exported(a, ExportMode{ExportMode::Snapshot{}}));
  ASSERT_TRUE(snap) << snap.error();
  EXPECT_FALSE(snap->loaded_snapshot);
  EXPECT_EQ(c.oplog.dag().vv().get_or_zero(1), 2);
  EXPECT_EQ(c.oplog.dag().vv().get_or_zero(2), 1);
}

// The whole history of build() as one update blob.
Bytes built_updates(TestDoc& a) {
  build(a);
  return exported(a, ExportMode{ExportMode::Updates{VersionVector{}}});
}

TEST(BlobIo, FailedImportsLeaveTheDocumentAsItsUntouchedTwin) {
  TestDoc a;
  Bytes good = built_updates(a);
  auto parsed = parse_blob_header(good, true);
  ASSERT_TRUE(parsed);
  // A valid block followed by a block whose bytes are cut short: the first
  // block's containers and changes must not survive the failure.
  auto blocks = split_update_blocks(parsed->body);
  ASSERT_TRUE(blocks);
  ASSERT_GE(blocks->size(), 2u);
  Bytes cut_body;
  write_update_entry((*blocks)[0], cut_body);
  write_update_entry((*blocks)[1].subspan(0, (*blocks)[1].size() - 3), cut_body);
  Bytes flipped = good;
  flipped.back() ^= 0x40;
  struct Case {
    const char* name;
    Bytes blob;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"short", Bytes(21, 0), "Decode error: (Invalid import data)"},
      {"checksum", flipped, "Decode error: Checksum mismatch. The data is corrupted."},
      {"second block cut", test::blob_of(EncodeMode::FastUpdates, cut_body), ""},
      {"outdated mode", [] {
         Bytes b = test::blob_of(EncodeMode::FastUpdates, {});
         b[21] = 1;
         return b;
       }(), ""},
      {"snapshot body too short", test::blob_of(EncodeMode::FastSnapshot, Bytes{1, 0, 0}), ""},
  };
  for (const Case& c : cases) {
    TestDoc doc, twin;
    ASSERT_TRUE(doc.set(7, "mine", SevoValue("x")));
    ASSERT_TRUE(twin.set(7, "mine", SevoValue("x")));
    auto r = import_blob(doc.oplog, doc.state, c.blob);
    ASSERT_FALSE(r) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
    EXPECT_EQ(test::doc_difference(doc, twin), "");
  }
}

TEST(BlobIo, ImportingDecodedChangesRefusesOutdatedModesAndCutSnapshots) {
  struct Case {
    EncodeMode mode;
    Bytes body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {EncodeMode::FastSnapshot, Bytes{1, 0, 0}, "Decode error: (decode_oplog: missing length prefix)"},
      {EncodeMode::FastSnapshot, Bytes{9, 0, 0, 0, 1}, "Decode error: (decode_oplog: invalid oplog length)"},
  };
  for (const Case& c : cases) {
    Bytes blob = test::blob_of(c.mode, c.body);
    auto parsed = parse_blob_header(blob, true);
    ASSERT_TRUE(parsed);
    TestDoc doc;
    auto r = import_decoded_changes(doc.oplog, *parsed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_TRUE(doc.oplog.dag().vv().empty());
  }
}

TEST(BlobIo, AnOuterJournalStaysTheCallersToRollBack) {
  TestDoc a;
  Bytes blob = built_updates(a);
  auto parsed = parse_blob_header(blob, true);
  ASSERT_TRUE(parsed);
  TestDoc doc, twin;
  ASSERT_TRUE(doc.set(7, "mine", SevoValue(1)));
  ASSERT_TRUE(twin.set(7, "mine", SevoValue(1)));
  // A batch keeps one journal over several blobs and undoes them together.
  doc.oplog.begin_import_rollback_with_arena(doc.oplog.arena().checkpoint_for_rollback());
  ASSERT_TRUE(import_decoded_changes(doc.oplog, *parsed));
  ASSERT_NE(doc.oplog.import_journal(), nullptr);
  EXPECT_EQ(doc.oplog.dag().vv().get_or_zero(1), 2);
  doc.oplog.rollback_import();
  EXPECT_EQ(test::doc_difference(doc, twin), "");
}

TEST(BlobIo, MetadataOfSnapshotsAndUpdates) {
  TestDoc a;
  build(a);
  Bytes snapshot = exported(a, ExportMode{ExportMode::Snapshot{}});
  auto snap = decode_import_blob_meta(snapshot, true);
  ASSERT_TRUE(snap) << snap.error();
  EXPECT_EQ(snap->kind, BlobKind::Snapshot);
  EXPECT_TRUE(snap->from_vv.empty());
  EXPECT_TRUE(snap->base_frontiers.empty());
  EXPECT_EQ(snap->to_vv, a.oplog.dag().vv());
  EXPECT_EQ(snap->change_count, 3u);
  EXPECT_EQ(snap->last_timestamp, 30);

  Bytes updates = exported(a, ExportMode{ExportMode::Updates{VersionVector{{1, 1}}}});
  auto upd = decode_import_blob_meta(updates, true);
  ASSERT_TRUE(upd) << upd.error();
  EXPECT_EQ(upd->kind, BlobKind::Updates);
  EXPECT_EQ(upd->from_vv, (VersionVector{{1, 1}, {2, 0}}));
  EXPECT_EQ(upd->to_vv, (VersionVector{{1, 2}, {2, 1}}));
  EXPECT_EQ(upd->base_frontiers, Frontiers(ID{1, 0}));
  EXPECT_EQ(upd->change_count, 2u);

  // Sections that do not fill the body exactly are corrupt, one byte short or long.
  auto parsed = parse_blob_header(snapshot, true);
  ASSERT_TRUE(parsed);
  for (int delta : {-1, 1}) {
    Bytes body(parsed->body.begin(), parsed->body.end());
    if (delta < 0) {
      body.pop_back();
    } else {
      body.push_back(0);
    }
    auto r = decode_import_blob_meta(test::blob_of(EncodeMode::FastSnapshot, body), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), SevoError::Kind::DecodeDataCorruptionError);
  }
}

TEST(BlobIo, ExportModesThatNeedACheckoutAndVersionsOutsideTheHistory) {
  TestDoc a;
  build(a);
  struct Case {
    const char* name;
    ExportMode mode;
    std::string message;
  };
  const Frontiers beyond(ID{1, 100});
  const Frontiers older(ID{1, 0});
  const Frontiers latest = a.oplog.dag().frontiers();
  const std::vector<Case> cases = {
      {"beyond", ExportMode{ExportMode::SnapshotAt{beyond}}, "The frontiers are not found in this doc: Frontiers([100@1])"},
      {"unknown peer", ExportMode{ExportMode::ShallowSnapshot{Frontiers(ID{5, 0})}},
       "The frontiers are not found in this doc: Frontiers([0@5])"},
      {"older without a checkout", ExportMode{ExportMode::SnapshotAt{older}},
       "Export failed: Not implemented: export at another version needs the document's checkout"},
      {"state only at an older version without a checkout", ExportMode::state_only(&older),
       "Export failed: Not implemented: export at another version needs the document's checkout"},
  };
  for (const Case& c : cases) {
    auto r = export_blob(a.oplog, a.state, c.mode);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  // Where the state already is, no checkout is needed: the at-version
  // snapshot at the latest version loads as the full snapshot does.
  TestDoc full, at;
  ASSERT_TRUE(import_blob(full.oplog, full.state, exported(a, ExportMode{ExportMode::Snapshot{}})));
  ASSERT_TRUE(import_blob(at.oplog, at.state, exported(a, ExportMode{ExportMode::SnapshotAt{latest}})));
  EXPECT_EQ(test::doc_difference(full, at), "");
  EXPECT_EQ(test::doc_difference(full, a), "");
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Three peers edit concurrently and exchange update blobs of random ranges
// in random order; every peer ends with the same history, and a snapshot of
// any of them loads into an empty document as the same history and state.
TEST(BlobIo, RandomEditsAndExchangesConverge) {
  std::mt19937 rng(20261218);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<TestDoc>> docs;
    for (int i = 0; i < 3; ++i) docs.push_back(std::make_unique<TestDoc>());
    std::vector<Bytes> sent;
    for (int step = 0; step < 120; ++step) {
      size_t who = rng() % 3;
      TestDoc& d = *docs[who];
      if (rng() % 3 != 0) {
        ASSERT_TRUE(d.set(who + 1, "k" + std::to_string(rng() % 6), SevoValue(static_cast<int64_t>(rng() % 100)),
                          static_cast<int64_t>(step)));
      } else {
        // Either everything since a random older version, or one random span of one peer.
        ExportMode mode = ExportMode{ExportMode::Updates{VersionVector{}}};
        if (rng() % 2 == 0) {
          VersionVector from;
          for (const auto& [peer, end] : d.oplog.dag().vv()) from.insert(peer, static_cast<Counter>(rng() % (end + 1)));
          mode = ExportMode{ExportMode::Updates{from}};
        } else if (!d.oplog.dag().vv().empty()) {
          auto it = d.oplog.dag().vv().begin();
          std::advance(it, rng() % d.oplog.dag().vv().size());
          Counter a = static_cast<Counter>(rng() % (it->second + 1));
          Counter b = static_cast<Counter>(rng() % (it->second + 1));
          mode = ExportMode{ExportMode::UpdatesInRange{std::vector<IdSpan>{IdSpan::make(it->first, a, b)}}};
        }
        auto blob = export_blob(d.oplog, d.state, mode);
        ASSERT_TRUE(blob);
        sent.push_back(*blob);
        TestDoc& to = *docs[rng() % 3];
        auto r = import_blob(to.oplog, to.state, sent[rng() % sent.size()]);
        ASSERT_TRUE(r) << r.error();
        StateDiffBatch at;
        at.new_frontiers = to.oplog.dag().frontiers();
        ASSERT_TRUE(to.state.apply_diff(std::move(at), DiffApplyMode::Import));
      }
    }
    // Full exchange: every document sends everything to every other.
    for (int pass = 0; pass < 2; ++pass) {
      for (auto& from : docs) {
        auto blob = export_blob(from->oplog, from->state, ExportMode{ExportMode::Updates{VersionVector{}}});
        ASSERT_TRUE(blob);
        for (auto& to : docs) ASSERT_TRUE(import_blob(to->oplog, to->state, *blob));
      }
    }
    for (size_t i = 1; i < docs.size(); ++i) {
      TestDoc* d = docs[i].get();
      EXPECT_EQ(d->oplog.dag().vv(), docs[0]->oplog.dag().vv()) << round;
      EXPECT_EQ(d->oplog.dag().frontiers(), docs[0]->oplog.dag().frontiers()) << round;
      EXPECT_TRUE(d->oplog.pending_changes().empty()) << round;
      EXPECT_TRUE(d->oplog.change_store().same_contents(docs[0]->oplog.change_store())) << round;
    }
    TestDoc& src = *docs[rng() % 3];
    StateDiffBatch at;
    at.new_frontiers = src.oplog.dag().frontiers();
    ASSERT_TRUE(src.state.apply_diff(std::move(at), DiffApplyMode::Import));
    auto snapshot = export_blob(src.oplog, src.state, ExportMode{ExportMode::Snapshot{}});
    ASSERT_TRUE(snapshot);
    TestDoc loaded;
    ASSERT_TRUE(import_blob(loaded.oplog, loaded.state, *snapshot));
    EXPECT_EQ(test::doc_difference(src, loaded), "");
  }
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Checks a document out to versions whose state it recorded: the state is
// reloaded from the recorded bytes. Stands in for the document's checkout.
class RecordedVersions : public VersionExcursion {
 public:
  explicit RecordedVersions(TestDoc& d) : d_(d) {}
  void record() {
    states_.emplace_back(d_.oplog.dag().frontiers(), d_.state.export_state());
    values_.push_back(d_.state.get_deep_value());
  }
  const SevoValue& value_at(size_t i) const { return values_[i]; }
  const Frontiers& version(size_t i) const { return states_[i].first; }

  support::Result<void, SevoError> checkout_quietly(const Frontiers& to) override {
    ++checkouts;
    if (fail_next) {
      fail_next = false;
      return support::fail(SevoError::not_found_error("checkout refused"));
    }
    for (const auto& [version, bytes] : states_) {
      if (!(version == to)) continue;
      d_.state.reset_to_empty();
      SUPPORT_TRY(d_.state.import_state(bytes, d_.oplog));
      StateDiffBatch at;
      at.new_frontiers = to;
      return d_.state.apply_diff(std::move(at), DiffApplyMode::Checkout);
    }
    return support::fail(SevoError::not_found_error("no recorded version"));
  }
  bool is_detached() const override { return detached; }
  void set_detached(bool on) override { detached = on; }
  void drop_pending_events() override { ++drops; }

  int checkouts = 0;
  int drops = 0;
  bool detached = false;
  bool fail_next = false;

 private:
  TestDoc& d_;
  std::vector<std::pair<Frontiers, SharedBytes>> states_;
  std::vector<SevoValue> values_;
};

// Three versions of a map with a counter child, each recorded.
void three_versions(TestDoc& a, RecordedVersions& versions) {
  ASSERT_TRUE(a.set(1, "a", SevoValue(1)));
  versions.record();
  ContainerID counter = a.add_counter(2, "n");
  ASSERT_TRUE(a.increment(2, counter, 4));
  versions.record();
  ASSERT_TRUE(a.set(1, "a", SevoValue(2)));
  versions.record();
}

TEST(BlobIo, SnapshotAtAnOlderVersionCarriesThatHistoryAndStateAndPutsTheDocumentBack) {
  TestDoc a;
  RecordedVersions versions(a);
  three_versions(a, versions);
  const Frontiers latest = a.oplog.dag().frontiers();

  for (bool detached : {false, true}) {
    versions.detached = detached;
    int drops = versions.drops;
    auto blob = export_blob(a.oplog, a.state, ExportMode{ExportMode::SnapshotAt{versions.version(1)}}, &versions);
    ASSERT_TRUE(blob) << blob.error().message();
    EXPECT_EQ(a.state.frontiers(), latest);
    EXPECT_EQ(versions.detached, detached);
    EXPECT_EQ(versions.drops, drops + 1);
    TestDoc b;
    auto loaded = import_blob(b.oplog, b.state, *blob);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(b.oplog.dag().vv(), (VersionVector{{1, 1}, {2, 2}}));
    EXPECT_EQ(b.oplog.dag().frontiers(), versions.version(1));
    EXPECT_EQ(b.state.get_deep_value(), versions.value_at(1));
  }

  // A checkout that fails is reported and the document stays where it was.
  versions.fail_next = true;
  auto refused = export_blob(a.oplog, a.state, ExportMode{ExportMode::SnapshotAt{versions.version(0)}}, &versions);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "The frontiers are not found in this doc: checkout refused");
  EXPECT_EQ(a.state.frontiers(), latest);
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

bool stateless(const Bytes& blob) {
  auto sections = decode_snapshot_sections(parse_blob_header(blob, true)->body);
  return sections && sections->state.size() == 1 && sections->state[0] == 'E';
}

TEST(BlobIo, StateOnlyAndShallowSnapshotsThroughACheckout) {
  TestDoc a;
  RecordedVersions versions(a);
  three_versions(a, versions);
  const Frontiers latest = a.oplog.dag().frontiers();

  // State only at the middle version: its state, and only the op at it as history.
  auto state_only = export_blob(a.oplog, a.state, ExportMode::state_only(&versions.version(1)), &versions);
  ASSERT_TRUE(state_only) << state_only.error().message();
  EXPECT_EQ(a.state.frontiers(), latest);
  auto meta = decode_import_blob_meta(*state_only, true);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->kind, BlobKind::ShallowSnapshot);
  EXPECT_EQ(meta->base_frontiers, versions.version(1));
  EXPECT_EQ(meta->change_count, 1u);
  TestDoc b;
  auto loaded = import_blob(b.oplog, b.state, *state_only);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->needs_checkout);
  EXPECT_EQ(b.state.get_deep_value(), versions.value_at(1));

  // Shallow from the first version: few ops follow, so the latest state is
  // left to the loader, which starts at the recorded start state.
  auto shallow = export_blob(a.oplog, a.state, ExportMode{ExportMode::ShallowSnapshot{versions.version(0)}}, &versions);
  ASSERT_TRUE(shallow) << shallow.error().message();
  EXPECT_EQ(a.state.frontiers(), latest);
  EXPECT_TRUE(stateless(*shallow));
  TestDoc c;
  auto from_start = import_blob(c.oplog, c.state, *shallow);
  ASSERT_TRUE(from_start) << from_start.error();
  EXPECT_TRUE(from_start->needs_checkout);
  EXPECT_EQ(c.oplog.dag().vv(), a.oplog.dag().vv());
  EXPECT_EQ(c.oplog.dag().shallow_since_frontiers(), versions.version(0));
  EXPECT_EQ(c.state.get_deep_value(), versions.value_at(0));
}

TEST(BlobIo, ShallowSnapshotsCarryTheLatestStateWhenManyOpsFollowTheStart) {
  TestDoc a;
  RecordedVersions versions(a);
  ASSERT_TRUE(a.set(1, "a", SevoValue(1)));
  versions.record();
  for (int i = 0; i < static_cast<int>(kMaxOpsForStatelessSnapshot) + 1; ++i) {
    ASSERT_TRUE(a.set(1 + i % 2, "k" + std::to_string(i % 7), SevoValue(int64_t{i})));
  }
  versions.record();
  auto shallow = export_blob(a.oplog, a.state, ExportMode{ExportMode::ShallowSnapshot{versions.version(0)}}, &versions);
  ASSERT_TRUE(shallow) << shallow.error().message();
  EXPECT_FALSE(stateless(*shallow));
  TestDoc c;
  auto loaded = import_blob(c.oplog, c.state, *shallow);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->needs_checkout);
  EXPECT_EQ(c.state.get_deep_value(), a.state.get_deep_value());
  // The loaded document is shallow at that start and exports itself again
  // without a checkout.
  auto again = export_blob(c.oplog, c.state, ExportMode{ExportMode::ShallowSnapshot{versions.version(0)}});
  ASSERT_TRUE(again) << again.error().message();
}

TEST(BlobIo, TheShallowStartOfTwoHeadsIsTheirCommonAncestor) {
  TestDoc x, y;
  ASSERT_TRUE(x.set(1, "root", SevoValue(0)));
  auto first = export_blob(x.oplog, x.state, ExportMode{ExportMode::Updates{VersionVector{}}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(import_blob(y.oplog, y.state, *first));
  StateDiffBatch at;
  at.new_frontiers = y.oplog.dag().frontiers();
  ASSERT_TRUE(y.state.apply_diff(std::move(at), DiffApplyMode::Import));
  ASSERT_TRUE(y.set(2, "left", SevoValue(1)));
  ASSERT_TRUE(x.set(3, "right", SevoValue(2)));
  auto left = export_blob(y.oplog, y.state, ExportMode{ExportMode::Updates{VersionVector{}}});
  ASSERT_TRUE(left);
  ASSERT_TRUE(import_blob(x.oplog, x.state, *left));
  const Frontiers heads = x.oplog.dag().frontiers();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(choose_shallow_start(x.oplog, heads), Frontiers(ID{1, 0}));
  EXPECT_EQ(choose_shallow_start(x.oplog, Frontiers(ID{3, 0})), Frontiers(ID{3, 0}));
}

}  // namespace
}  // namespace sevo

#include "sevo/encoding/snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>

#include "sevo/encoding/blob_io.h"
#include "sevo/encoding/export_mode.h"
#include "sevo/encoding/export_blob.h"
#include "sevo/encoding/import_blob.h"
#include "sevo/encoding/update_body.h"
#include "sevo/encoding/test_docs.h"

namespace sevo {
namespace {

using test::TestDoc;

// Two peers editing a map and a counter child, their changes interleaved.
void build(TestDoc& d) {
  ASSERT_TRUE(d.set(1, "title", SevoValue("draft"), 100));
  ContainerID counter = d.add_counter(2, "votes");
  ASSERT_TRUE(d.increment(2, counter, 2.5));
  ASSERT_TRUE(d.set(1, "title", SevoValue("final"), 200));
  ASSERT_TRUE(d.increment(1, counter, 1));
  ASSERT_TRUE(d.set(2, "tags", SevoValue(std::vector<SevoValue>{SevoValue("a"), SevoValue(int64_t{7})}), 300));
}

Bytes snapshot_of(TestDoc& d) {
  auto blob = export_snapshot(d.oplog, d.state);
  EXPECT_TRUE(blob) << (blob ? "" : blob.error().message());
  return blob ? *blob : Bytes{};
}

TEST(Snapshot, RoundTripGivesTheSameHistoryAndStateAndTheSameBytesAgain) {
  TestDoc a;
  build(a);
  Bytes blob = snapshot_of(a);
  TestDoc b;
  auto imported = import_blob(b.oplog, b.state, blob);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(imported->loaded_snapshot);
  EXPECT_FALSE(imported->needs_checkout);
  EXPECT_EQ(imported->status.success.get(1), (VersionRange::Range{0, 3}));
  EXPECT_EQ(imported->status.success.get(2), (VersionRange::Range{0, 3}));
  EXPECT_EQ(test::doc_difference(a, b), "");
  EXPECT_EQ(b.oplog.shared_op_count()->load(), 6u);
  // The loaded document edits on, and exports what it loaded unchanged.
  EXPECT_EQ(snapshot_of(b), blob);
  ASSERT_TRUE(b.set(3, "more", SevoValue(true)));
  TestDoc c;
  ASSERT_TRUE(import_blob(c.oplog, c.state, snapshot_of(b)));
  EXPECT_EQ(test::doc_difference(b, c), "");
}

TEST(Snapshot, TextRoundTrips) {
  // Text lives in the arena's text storage: loading the history must not
  // touch it before the state section is in.
  TestDoc a;
  const ContainerID text = ContainerID::root("body", ContainerType::Text);
  auto insert = [&](size_t pos, std::string_view s) {
    return RawOpContent{ListOp{RawListInsert{ListSlice::from_borrowed_str(s), pos}}};
  };
  ASSERT_TRUE(a.commit(1, {{text, insert(0, "héllo")}, {text, insert(5, " world")}}));
  ASSERT_TRUE(a.commit(2, {{text, insert(0, ">")}}));
  TestDoc b;
  auto imported = import_blob(b.oplog, b.state, snapshot_of(a));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(test::doc_difference(a, b), "");
  EXPECT_EQ(snapshot_of(b), snapshot_of(a));
}

TEST(Snapshot, AnEmptyDocumentRoundTrips) {
  TestDoc a, b;
  auto imported = import_blob(b.oplog, b.state, snapshot_of(a));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(imported->status.success.map().empty());
  EXPECT_EQ(test::doc_difference(a, b), "");
}

// A body with the given sections, around a valid op-log section.
Bytes body_of(ByteView oplog, std::optional<ByteView> state, ByteView shallow) {
  Bytes body;
  EXPECT_TRUE(write_snapshot_sections(oplog, state, shallow, body));
  return body;
}

TEST(Snapshot, MalformedBodiesFailWithTheirTextAndLeaveTheDocumentEmpty) {
  TestDoc a;
  build(a);
  Bytes oplog = a.oplog.encode_change_store();
  Bytes state = a.state.export_state().to_vec();
  Bytes good = body_of(oplog, state, {});
  // An op-log section whose version claims ops its blocks do not hold.
  Bytes lying = a.oplog.change_store().encode_all(VersionVector{{1, 9}, {2, 3}}, a.oplog.dag().frontiers());
  Bytes short_vv = a.oplog.change_store().encode_all(VersionVector{{1, 3}, {2, 2}}, Frontiers(ID{1, 2}));
  Bytes not_heads = a.oplog.change_store().encode_all(a.oplog.dag().vv(), Frontiers(ID{1, 0}));
  Bytes no_frontier_op = a.oplog.change_store().encode_all(a.oplog.dag().vv(), Frontiers(ID{7, 0}));
  Bytes truncated_len = good;
  truncated_len.resize(3);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes oplog_too_long = good;
  oplog_too_long[0] = static_cast<uint8_t>(oplog_too_long[0] + 1);
  Bytes garbage_state = body_of(oplog, Bytes{1, 2, 3}, {});
  struct Case {
    const char* name;
    Bytes body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"three bytes", truncated_len, "decode_snapshot: unexpected end of snapshot bytes"},
      {"op log longer than body", Bytes{9, 0, 0, 0, 1, 2}, "decode_snapshot: invalid oplog bytes length"},
      {"state longer than rest", Bytes{0, 0, 0, 0, 5, 0, 0, 0, 'E'}, "decode_snapshot: invalid state bytes length"},
      {"shallow longer than rest", Bytes{0, 0, 0, 0, 1, 0, 0, 0, 'E', 2, 0, 0, 0, 1},
       "decode_snapshot: invalid shallow root bytes length"},
      {"trailing byte", trailing, "decode_snapshot: trailing bytes after snapshot"},
      {"op log length off by one", oplog_too_long, ""},
      {"state not a store", garbage_state, ""},
      {"version beyond the blocks", body_of(lying, std::nullopt, {}),
       "decode_snapshot: stored history is inconsistent: missing block"},
      {"version inside a block", body_of(short_vv, std::nullopt, {}),
       "decode_snapshot: stored history is inconsistent: last block does not end at the version"},
      {"frontier of an unknown peer", body_of(no_frontier_op, std::nullopt, {}),
       "decode_snapshot: stored history is inconsistent: frontiers outside the version"},
      {"frontiers that are not the heads", body_of(not_heads, std::nullopt, {}),
       "decode_snapshot: stored history is inconsistent: frontiers do not match the version"},
      {"shallow start state for a complete history", body_of(oplog, state, state),
       "decode_snapshot: shallow root state does not match the history"},
  };
  for (const Case& c : cases) {
    TestDoc fresh, twin;
    auto r = decode_snapshot(fresh.oplog, fresh.state, EncodeMode::FastSnapshot, c.body);
    ASSERT_FALSE(r) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
    EXPECT_EQ(test::doc_difference(fresh, twin), "");
    EXPECT_TRUE(fresh.oplog.dag().vv().empty()) << c.name;
    // The document is still usable: the good body loads afterwards.
    ASSERT_TRUE(decode_snapshot(fresh.oplog, fresh.state, EncodeMode::FastSnapshot, good)) << c.name;
    EXPECT_EQ(test::doc_difference(fresh, a), "");
  }
}

TEST(Snapshot, OnlyAnEmptyDocumentTakesASnapshotAndOnlyInModeThree) {
  TestDoc a;
  build(a);
  Bytes blob = snapshot_of(a);
  auto parsed = parse_blob_header(blob, true);
  ASSERT_TRUE(parsed);
  {
    TestDoc b;
    ASSERT_TRUE(b.set(5, "x", SevoValue(1)));
    auto r = decode_snapshot(b.oplog, b.state, EncodeMode::FastSnapshot, parsed->body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "decode_snapshot: cannot import snapshot into a non-empty doc");
  }
  {
    TestDoc b;
    b.state.set_in_txn(true);
    auto r = decode_snapshot(b.oplog, b.state, EncodeMode::FastSnapshot, parsed->body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "State is in txn");
  }
  struct ModeCase {
    EncodeMode mode;
    std::string message;
  };
  for (const ModeCase& c : std::vector<ModeCase>{
           {EncodeMode::OutdatedSnapshot, "Import failed: Deprecated encoding mode"},
           {EncodeMode::OutdatedRle, "Decode error: (Invalid snapshot encoding mode: OutdatedRle)"},
           {EncodeMode::FastUpdates, "Decode error: (Invalid snapshot encoding mode: FastUpdates)"},
           {EncodeMode::Auto, "Decode error: (Invalid snapshot encoding mode: Auto)"}}) {
    TestDoc b;
    auto r = decode_snapshot(b.oplog, b.state, c.mode, parsed->body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Snapshot, ASnapshotWithoutStateAsksForACheckout) {
  TestDoc a;
  build(a);
  Bytes body = body_of(a.oplog.encode_change_store(), std::nullopt, {});
  TestDoc b;
  auto r = decode_snapshot(b.oplog, b.state, EncodeMode::FastSnapshot, body);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->needs_checkout);
  EXPECT_EQ(b.oplog.dag().vv(), a.oplog.dag().vv());
  // The state stays empty at the empty version until the document checks out.
  EXPECT_TRUE(b.state.frontiers().empty());
}

TEST(Snapshot, GatheringNeedsTheStateAtTheLatestVersionOutsideATransaction) {
  TestDoc a;
  build(a);
  a.state.set_in_txn(true);
  auto in_txn = export_snapshot(a.oplog, a.state);
  ASSERT_FALSE(in_txn);
  EXPECT_NE(in_txn.error().message().find("state is unexpectedly still in a transaction"), std::string::npos);
  a.state.set_in_txn(false);
  StateDiffBatch older;
  older.new_frontiers = Frontiers(ID{1, 0});
  ASSERT_TRUE(a.state.apply_diff(std::move(older), DiffApplyMode::Checkout));
  auto behind = export_snapshot(a.oplog, a.state);
  ASSERT_FALSE(behind);
  EXPECT_NE(behind.error().message().find("the state must show the latest version"), std::string::npos);
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// A shallow document: the history of `full` from `start` on, the state at
// `start` as its start state, and the latest state when `with_state`.
struct ShallowFixture {
  TestDoc full;
  Frontiers start;
  Bytes body;

  explicit ShallowFixture(size_t ops_after_start, bool with_state = true) {
    EXPECT_TRUE(full.set(1, "a", SevoValue(1)));
    EXPECT_TRUE(full.set(2, "b", SevoValue(2)));
    EXPECT_TRUE(full.set(1, "c", SevoValue(3)));
    start = full.oplog.dag().frontiers();
    (void)full.state.export_state();
    KvWrapper root = full.state.store().inner().kv().clone();
    root.set(support::as_bytes(kFrontiersKey), SharedBytes(start.encode()));
    SharedBytes root_bytes = root.export_all();
    for (size_t i = 0; i < ops_after_start; ++i) {
      EXPECT_TRUE(full.set(1 + i % 2, "k" + std::to_string(i % 5), SevoValue(static_cast<int64_t>(i))));
    }
    VersionVector start_vv = *full.oplog.dag().frontiers_to_vv(start);
    start.for_each([&](ID id) { start_vv.insert(id.peer, id.counter); });
    Bytes oplog = full.oplog.change_store().export_from(start_vv, start, full.oplog.dag().vv(), full.oplog.dag().frontiers());
    std::optional<SharedBytes> state;
    if (with_state) state = full.state.export_state();
    EXPECT_TRUE(write_snapshot_body(SnapshotParts{SharedBytes(std::move(oplog)), state, root_bytes}, body));
  }
};

TEST(ShallowSnapshot, LoadsAndExportsAgainFromItsOwnStart) {
  for (size_t ops : {size_t{10}, size_t{300}}) {
    ShallowFixture f(ops);
    TestDoc b;
    auto loaded = decode_snapshot(b.oplog, b.state, EncodeMode::FastSnapshot, f.body);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->needs_checkout);
    EXPECT_EQ(b.oplog.dag().shallow_since_frontiers(), f.start);
    EXPECT_EQ(b.state.get_deep_value(), f.full.state.get_deep_value());
    // Its own snapshot is shallow at the same start; the state section is
    // left out while few ops follow the start.
    auto blob = export_snapshot(b.oplog, b.state);
    ASSERT_TRUE(blob) << blob.error().message();
    // Asked for a shallow export at its own start, it gives the same blob.
    auto by_mode = export_blob(b.oplog, b.state, ExportMode{ExportMode::ShallowSnapshot{f.start}});
    ASSERT_TRUE(by_mode) << by_mode.error().message();
    EXPECT_EQ(*by_mode, *blob);
    auto meta = decode_import_blob_meta(*blob, true);
    ASSERT_TRUE(meta) << meta.error();
    EXPECT_EQ(meta->kind, BlobKind::ShallowSnapshot);
    EXPECT_EQ(meta->base_frontiers, f.start);
    EXPECT_EQ(meta->to_vv, f.full.oplog.dag().vv());
    auto sections = decode_snapshot_sections(parse_blob_header(*blob, true)->body);
    ASSERT_TRUE(sections);
    bool stateless = sections->state.size() == 1 && sections->state[0] == 'E';
    EXPECT_EQ(stateless, ops <= kMaxOpsForStatelessSnapshot) << ops;
    TestDoc c;
    auto again = import_blob(c.oplog, c.state, *blob);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->needs_checkout, stateless);
    EXPECT_EQ(c.oplog.dag().vv(), b.oplog.dag().vv());
    EXPECT_TRUE(c.oplog.change_store().same_contents(b.oplog.change_store()));
    if (!stateless) {
      EXPECT_EQ(c.state.get_deep_value(), b.state.get_deep_value());
    }
  }
}

TEST(ShallowSnapshot, ChangesThatDependOnTrimmedHistoryFailTheImportAndChangeNothing) {
  ShallowFixture f(4);
  TestDoc b, twin;
  ASSERT_TRUE(decode_snapshot(b.oplog, b.state, EncodeMode::FastSnapshot, f.body));
  ASSERT_TRUE(decode_snapshot(twin.oplog, twin.state, EncodeMode::FastSnapshot, f.body));
  // Peer 3 edits on top of peer 1's first op only, before the shallow start.
  TestDoc other;
  auto first = export_blob(f.full.oplog, f.full.state,
                           ExportMode{ExportMode::UpdatesInRange{std::vector<IdSpan>{IdSpan::make(1, 0, 1)}}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(import_blob(other.oplog, other.state, *first));
  StateDiffBatch at;
  at.new_frontiers = other.oplog.dag().frontiers();
  ASSERT_TRUE(other.state.apply_diff(std::move(at), DiffApplyMode::Import));
  ASSERT_TRUE(other.set(3, "late", SevoValue(true)));
  auto late = export_blob(other.oplog, other.state,
                          ExportMode{ExportMode::UpdatesInRange{std::vector<IdSpan>{IdSpan::make(3, 0, 1)}}});
  ASSERT_TRUE(late);
  auto r = import_blob(b.oplog, b.state, *late);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Import Failed: The dependencies of the importing updates are not included in the shallow history of the "
            "doc.");
  EXPECT_EQ(test::doc_difference(b, twin), "");
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Stored versions that disagree with the stored blocks in every way a
// damaged or hostile snapshot could make them: each either loads into a
// document whose history answers every lookup, or is refused and leaves the
// document empty.
TEST(Snapshot, StoredVersionsThatDisagreeWithTheBlocksNeverBreakTheDocument) {
  TestDoc a;
  build(a);
  Bytes state = a.state.export_state().to_vec();
  const VersionVector real = a.oplog.dag().vv();
  std::mt19937 rng(7);
  int loaded = 0;
  for (int i = 0; i < 300; ++i) {
    VersionVector vv;
    std::vector<ID> ids;
    for (PeerID peer : {PeerID{1}, PeerID{2}, PeerID{3}}) {
      if (rng() % 4 == 0) continue;
      Counter end = static_cast<Counter>(rng() % (real.get_or_zero(peer) + 3));
      vv.insert(peer, end);
      if (rng() % 2 == 0) ids.push_back(ID{peer, static_cast<Counter>(rng() % (end + 2)) - 1});
    }
    Frontiers frontiers = Frontiers::from_ids(ids);
    if (i == 0) {
      vv = real;
      frontiers = a.oplog.dag().frontiers();
    }
    Bytes oplog = a.oplog.change_store().encode_all(vv, frontiers);
    Bytes body;
    ASSERT_TRUE(write_snapshot_sections(oplog, rng() % 2 ? std::optional<ByteView>(state) : std::nullopt, {}, body));
    TestDoc d;
    auto r = decode_snapshot(d.oplog, d.state, EncodeMode::FastSnapshot, body);
    if (!r) {
      EXPECT_TRUE(d.oplog.dag().vv().empty());
      EXPECT_TRUE(d.state.frontiers().empty());
      continue;
    }
    ++loaded;
    // Every op the version claims is found, and the history exports again.
    for (const auto& [peer, end] : d.oplog.dag().vv()) {
      for (Counter c = 0; c < end; ++c) ASSERT_TRUE(d.oplog.get_change_at(ID{peer, c})) << peer << "@" << c;
    }
    EXPECT_TRUE(d.oplog.dag().frontiers_to_vv(d.oplog.dag().frontiers()));
    Bytes updates;
    write_updates_since(d.oplog, VersionVector{}, updates);
    (void)d.state.get_deep_value();
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace sevo

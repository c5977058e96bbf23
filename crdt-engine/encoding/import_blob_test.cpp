#include "sevo/encoding/import_blob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "sevo/change_store/block_codec.h"
#include "sevo/change_store/change_store.h"
#include "sevo/encoding/test_blobs.h"

namespace sevo {
namespace {

using test::blob_of;
using test::map_change;

// Two peers' changes, whose Lamport order interleaves the peers.
std::vector<Change> history(const SharedArena& arena) {
  std::vector<Change> all = {map_change(arena, 1, 0, 0, 2), map_change(arena, 2, 0, 2, 1, {ID{1, 1}}),
                             map_change(arena, 1, 2, 3, 2, {ID{2, 0}})};
  for (size_t i = 0; i < all.size(); ++i) all[i].timestamp = 10 * static_cast<int64_t>(i + 1);
  return all;
}

Bytes snapshot_body(const SharedArena& arena) {
  ChangeStore store = ChangeStore::new_mem(arena.share(), std::make_shared<std::atomic<int64_t>>(0));
  for (const Change& c : history(arena)) store.insert_change(c, false, false, nullptr);
  Bytes oplog = store.encode_all(VersionVector{{1, 4}, {2, 1}}, Frontiers(ID{1, 3}));
  Bytes body;
  EXPECT_TRUE(write_snapshot_sections(oplog, std::nullopt, {}, body));
  return body;
}

Bytes updates_body(const SharedArena& arena) {
  std::vector<Change> all = history(arena);
  Bytes body;
  write_update_entry(encode_block({all[0], all[2]}, arena), body);
  write_update_entry(encode_block({all[1]}, arena), body);
  return body;
}

std::vector<std::pair<PeerID, Counter>> ids(const std::vector<Change>& changes) {
  std::vector<std::pair<PeerID, Counter>> out;
  for (const Change& c : changes) out.emplace_back(c.id.peer, c.id.counter);
  return out;
}

TEST(DecodeOplog, SnapshotAndUpdateBlobsGiveTheSameChangesInLamportOrder) {
  SharedArena writer;
  const std::vector<std::pair<PeerID, Counter>> want = {{1, 0}, {2, 0}, {1, 2}};
  for (EncodeMode mode : {EncodeMode::FastSnapshot, EncodeMode::FastUpdates}) {
    Bytes body = mode == EncodeMode::FastSnapshot ? snapshot_body(writer) : updates_body(writer);
    Bytes blob = blob_of(mode, body);
    auto parsed = parse_blob_header(blob, true);
    ASSERT_TRUE(parsed) << parsed.error();
    OpLog oplog(SharedArena(), Configure{});
    auto changes = decode_oplog(oplog, *parsed);
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_EQ(ids(*changes), want) << static_cast<int>(mode);
    EXPECT_TRUE(oplog.dag().vv().empty());
    EXPECT_EQ((*changes)[2].ops.size(), 2u);
  }
}

TEST(DecodeOplog, RefusedBodiesAndModes) {
  SharedArena writer;
  Bytes good = snapshot_body(writer);
  struct Case {
    EncodeMode mode;
    Bytes body;
    std::string message;
  };
  Bytes long_len = good;
  long_len[0] = static_cast<uint8_t>(good.size());
  const std::vector<Case> cases = {
      {EncodeMode::OutdatedRle, good, "Import failed: Deprecated encoding mode"},
      {EncodeMode::OutdatedSnapshot, {}, "Import failed: Deprecated encoding mode"},
      {EncodeMode::FastSnapshot, {1, 0, 0}, "Decode error: (decode_oplog: missing length prefix)"},
      {EncodeMode::FastSnapshot, long_len, "Decode error: (decode_oplog: invalid oplog length)"},
      {EncodeMode::FastUpdates, {0x05, 1}, "Decode error: (decode_updates: truncated block payload)"},
  };
  for (const Case& c : cases) {
    ParsedBlob blob;
    blob.mode = c.mode;
    blob.body = c.body;
    OpLog oplog(SharedArena(), Configure{});
    auto changes = decode_oplog(oplog, blob);
    ASSERT_FALSE(changes) << c.message;
    EXPECT_EQ(changes.error().message(), c.message);
  }
}

TEST(UpdatesBlobMeta, NamesOnlyWhatTheBlobCarries) {
  SharedArena arena;
  const std::vector<Change> all = history(arena);
  auto meta_of = [&](const std::vector<std::vector<Change>>& blocks) {
    Bytes body;
    for (const auto& b : blocks) write_update_entry(encode_block(b, arena), body);
    Bytes blob = blob_of(EncodeMode::FastUpdates, body);
    auto parsed = parse_blob_header(blob, true);
    EXPECT_TRUE(parsed);
    auto meta = decode_updates_blob_meta(*parsed);
    EXPECT_TRUE(meta) << meta.error();
    return *meta;
  };

  BlobMetadata whole = meta_of({{all[0], all[2]}, {all[1]}});
  EXPECT_EQ(whole.kind, BlobKind::Updates);
  EXPECT_EQ(whole.from_vv, (VersionVector{{1, 0}, {2, 0}}));
  EXPECT_EQ(whole.to_vv, (VersionVector{{1, 4}, {2, 1}}));
  EXPECT_EQ(whole.base_frontiers, Frontiers());
  EXPECT_EQ(whole.change_count, 3u);
  EXPECT_EQ(whole.first_timestamp, 10);
  EXPECT_EQ(whole.last_timestamp, 30);

  // Peer 2's change alone depends on peer 1, which the blob does not carry.
  BlobMetadata one = meta_of({{all[1]}});
  EXPECT_EQ(one.from_vv, (VersionVector{{2, 0}}));
  EXPECT_EQ(one.to_vv, (VersionVector{{2, 1}}));
  EXPECT_EQ(one.base_frontiers, Frontiers(ID{1, 1}));

  // Peer 1 from counter 2: its dependency below that start is outside too.
  BlobMetadata tail = meta_of({{all[2]}, {all[1]}});
  EXPECT_EQ(tail.from_vv, (VersionVector{{1, 2}, {2, 0}}));
  EXPECT_EQ(tail.base_frontiers, Frontiers(ID{1, 1}));

  BlobMetadata empty = meta_of({});
  EXPECT_EQ(empty.change_count, 0u);
  EXPECT_TRUE(empty.to_vv.empty());
  EXPECT_EQ(empty.first_timestamp, 0);

  ParsedBlob outdated;
  outdated.mode = EncodeMode::OutdatedSnapshot;
  auto refused = decode_updates_blob_meta(outdated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SevoError::import_unsupported_encoding_mode());
}

}  // namespace
}  // namespace sevo

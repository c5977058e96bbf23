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
  return {map_change(arena, 1, 0, 0, 2), map_change(arena, 2, 0, 2, 1, {ID{1, 1}}),
          map_change(arena, 1, 2, 3, 2, {ID{2, 0}})};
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

}  // namespace
}  // namespace sevo

#include "sevo/change_store/stored_blocks.h"

#include <gtest/gtest.h>

#include <random>

#include "sevo/change_store/block_header.h"
#include "sevo/kv_store/mem_kv_store.h"

namespace sevo {
namespace {

struct BlockRun {
  PeerID peer;
  Counter counter;
  uint32_t len;
  Lamport lamport;
};

Bytes block_bytes(const BlockRun& r) {
  HeaderChange c;
  c.len = r.len;
  c.lamport = r.lamport;
  Bytes header, meta, out;
  encode_block_header(header, {r.peer}, {c});
  encode_change_meta(meta, {c});
  EncodedBlock b;
  b.counter_start = static_cast<uint32_t>(r.counter);
  b.counter_len = r.len;
  b.lamport_start = r.lamport;
  b.lamport_len = r.len;
  b.n_changes = 1;
  b.header = header;
  b.change_meta = meta;
  b.write(out);
  return out;
}

void put(MemKvStore& kv, const BlockRun& r) { kv.set(ID{r.peer, r.counter}.to_bytes(), SharedBytes(block_bytes(r))); }

TEST(StoredBlocks, AtOrBeforeSkipsMetadataKeysAndOtherPeers) {
  MemKvStore kv;
  put(kv, {1, 0, 10, 0});
  put(kv, {1, 10, 10, 10});
  put(kv, {2, 0, 5, 0});
  kv.set(support::as_bytes("vv"), SharedBytes::copy_of(std::string_view("x")));
  kv.set(support::as_bytes("fr"), SharedBytes::copy_of(std::string_view("y")));
  ASSERT_TRUE(kv.import_all(kv.export_all()));  // the walk also crosses table blocks
  EXPECT_EQ(stored_block_at_or_before(kv, 1, 15)->id, (ID{1, 10}));
  EXPECT_EQ(stored_block_at_or_before(kv, 1, 9)->id, (ID{1, 0}));
  EXPECT_EQ(stored_block_at_or_before(kv, 2, 2147483647)->id, (ID{2, 0}));
  EXPECT_FALSE(stored_block_at_or_before(kv, 3, 0));  // the block before belongs to peer 2
  EXPECT_FALSE(stored_block_at_or_before(kv, 0, 100));
}

// Lamport lookups over stored blocks against a brute-force search.
TEST(StoredBlocks, LamportCandidateMatchesBruteForce) {
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    MemKvStore kv;
    std::vector<BlockRun> runs;
    for (PeerID peer = 1; peer <= 3; ++peer) {
      Counter c = 0;
      Lamport l = rng() % 10;
      for (int i = 0; i < 1 + static_cast<int>(rng() % 12); ++i) {
        BlockRun r{peer, c, 2 * (1 + static_cast<uint32_t>(rng() % 10)), l};  // even: every start is even
        runs.push_back(r);
        put(kv, r);
        c += static_cast<Counter>(r.len);
        l += r.len + rng() % 30;
      }
    }
    kv.set(ID{2, 1}.to_bytes(), SharedBytes(Bytes{0x01, 0x02}));  // a block that ends early: skipped
    if (round % 2) {
      ASSERT_TRUE(kv.import_all(kv.export_all()));
    }
    for (int q = 0; q < 50; ++q) {
      PeerID peer = 1 + rng() % 3;
      Lamport lamport = rng() % 400;
      Counter end = static_cast<Counter>(rng() % 300);
      std::optional<BlockRun> want;
      for (const BlockRun& r : runs) {
        if (r.peer == peer && r.counter < end && r.lamport <= lamport && (!want || r.counter > want->counter)) want = r;
      }
      auto got = stored_block_by_lamport(kv, peer, end, lamport);
      ASSERT_EQ(got.has_value(), want.has_value()) << peer << " " << lamport << " " << end;
      if (got) {
        ASSERT_EQ(got->id, (ID{peer, want->counter}));
      }
    }
  }
}

}  // namespace
}  // namespace sevo

#include "sevo/change_store/changes_block.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

constexpr PeerID kPeer = 5;

Op list_insert(Counter counter, uint32_t len) {
  return Op{counter, ContainerIdx::from_raw(0x08000000), InnerContent{InnerListOp{InnerListOp::Insert{{0, len}, 0}}}};
}

Bytes encoded_block(uint32_t counter_start, std::vector<HeaderChange> cs) {
  Bytes header, meta;
  encode_block_header(header, {kPeer}, cs);
  encode_change_meta(meta, cs);
  EncodedBlock b;
  b.counter_start = counter_start;
  for (const auto& c : cs) b.counter_len += c.len;
  b.lamport_start = cs.front().lamport;
  b.lamport_len = cs.back().lamport + cs.back().len - b.lamport_start;
  b.n_changes = static_cast<uint32_t>(cs.size());
  b.header = header;
  b.change_meta = meta;
  Bytes out;
  b.write(out);
  return out;
}

TEST(ChangesBlock, FromBytesDecodesTheHeaderOnly) {
  std::vector<HeaderChange> cs(2);
  cs[0].len = 3;
  cs[0].lamport = 10;
  cs[1].len = 4;
  cs[1].dep_on_self = true;
  cs[1].lamport = 20;
  Bytes bytes = encoded_block(7, cs);
  auto b = ChangesBlock::from_bytes(SharedBytes(bytes));
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->peer(), kPeer);
  EXPECT_EQ(b->counter_start(), 7);
  EXPECT_EQ(b->counter_end(), 14);
  EXPECT_EQ(b->lamport_start(), 10u);
  EXPECT_EQ(b->lamport_end(), 24u);  // the last change's Lamport number plus its length
  EXPECT_EQ(b->estimated_size(), bytes.size());
  EXPECT_TRUE(b->flushed());
  EXPECT_FALSE(b->has_changes());
  EXPECT_EQ(b->change_num(), 2u);
}

TEST(ChangesBlock, FromBytesAcceptsTheTopLamportAndRefusesBadHeaders) {
  std::vector<HeaderChange> cs(2);
  cs[0].len = 3;
  cs[0].lamport = 0;
  cs[1].len = 4;
  cs[1].lamport = 0xFFFFFFFB;  // ends exactly at the top of the u32 range
  EncodedBlock b;
  Bytes header, meta, out;
  encode_block_header(header, {kPeer}, cs);
  encode_change_meta(meta, cs);
  b.counter_len = 7;
  b.lamport_start = 0;
  b.lamport_len = 0xFFFFFFFF;
  b.n_changes = 2;
  b.header = header;
  b.change_meta = meta;
  b.write(out);
  auto top = ChangesBlock::from_bytes(SharedBytes(out));
  ASSERT_TRUE(top);
  EXPECT_EQ(top->lamport_end(), 0xFFFFFFFFu);

  EXPECT_EQ(ChangesBlock::from_bytes(SharedBytes(Bytes{0x00, 0x01})).error().message(),
            "Decode error: (Decode block error failed to fill whole buffer)");
}

TEST(ChangesBlock, IndexSearchesOverTheParsedList) {
  Change c;
  c.id = ID{kPeer, 10};
  c.lamport = 40;
  c.ops = {list_insert(10, 5)};
  ChangesBlock b = ChangesBlock::new_block(c, 24);
  EXPECT_EQ(b.counter_end(), 15);
  EXPECT_EQ(b.lamport_end(), 45u);
  EXPECT_FALSE(b.flushed());
  struct Case {
    Counter counter;
    bool found;
    size_t index;
  } cases[] = {{9, false, 0}, {10, true, 0}, {14, true, 0}, {15, false, 1}};
  for (const auto& k : cases) {
    auto r = b.change_index_by_counter(k.counter);
    EXPECT_EQ(r.found, k.found) << k.counter;
    EXPECT_EQ(r.index, k.index) << k.counter;
  }
  EXPECT_FALSE(b.change_index_by_lamport(39));
  EXPECT_EQ(b.change_index_by_lamport(40), 0u);
  EXPECT_EQ(b.change_index_by_lamport(1000), 0u);
}

}  // namespace
}  // namespace sevo

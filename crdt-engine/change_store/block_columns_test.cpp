#include "sevo/change_store/block_columns.h"
#include "support/varint.h"

#include <gtest/gtest.h>

#include <random>

namespace sevo {
namespace {

std::vector<EncodedOp> walk(ByteView ops) {
  auto it = IterableEncodedOp::open(ops);
  EXPECT_TRUE(it);
  std::vector<EncodedOp> out;
  for (;;) {
    auto op = it->next();
    EXPECT_TRUE(op);
    if (!op || !*op) return out;
    out.push_back(**op);
  }
}

TEST(BlockColumns, OpsRoundTripAndGoldenFraming) {
  std::vector<EncodedOp> ops = {{0, 5, 5, 3}, {0, 8, 5, 1}, {1, 0, 9, 2}};
  Bytes out;
  encode_ops(out, ops);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], 0x01);  // one table
  EXPECT_EQ(out[1], 0x04);  // of four columns
  EXPECT_EQ(walk(out), ops);

  std::mt19937 rng(8);
  for (int round = 0; round < 50; ++round) {
    std::vector<EncodedOp> r(rng() % 40);
    for (auto& op : r) op = {static_cast<uint32_t>(rng() % 4), static_cast<int32_t>(rng() % 100) - 50,
                                 static_cast<uint8_t>(rng() % 17), static_cast<uint32_t>(1 + rng() % 3)};
    Bytes b;
    encode_ops(b, r);
    ASSERT_EQ(walk(b), r);
  }
  EXPECT_FALSE(IterableEncodedOp::open(Bytes{}));
  EXPECT_FALSE(IterableEncodedOp::open(Bytes{0x01, 0x03}));
}

TEST(BlockColumns, DeleteStartIds) {
  Bytes empty;
  encode_delete_start_ids(empty, {});
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(decode_delete_start_ids(empty, 10)->empty());
  std::vector<EncodedDeleteStartId> ids = {{0, 3, 2}, {1, -4, -5}, {1, 10, 1}};
  Bytes b;
  encode_delete_start_ids(b, ids);
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(*decode_delete_start_ids(b, 10), ids);
  EXPECT_EQ(decode_delete_start_ids(b, 2)->size(), 2u);
}

// Runs in these columns may claim a billion rows each: a reader takes rows one
// at a time and nothing expands a run, so a 20-byte section stays cheap.
TEST(BlockColumns, DeleteStartRunsAreNotExpanded) {
  auto run = [](int64_t rows, int64_t value) {
    Bytes col;
    support::write_zigzag(col, rows);
    support::write_zigzag128(col, value);
    return col;
  };
  Bytes section;
  columnar::write_column_group(section, {run(1'000'000'000, 2), run(1'000'000'000, 1), run(1'000'000'000, 3)});
  auto reader = DeleteStartIdReader::open(section);
  ASSERT_TRUE(reader);
  for (int i = 0; i < 3; ++i) {
    auto row = reader->next();
    ASSERT_TRUE(row && *row);
    // Delta columns: the peer index and counter grow by their delta each row.
    EXPECT_EQ(**row, (EncodedDeleteStartId{2u * (i + 1), static_cast<int32_t>(i + 1), 3}));
  }
  auto some = decode_delete_start_ids(section, 1000);
  ASSERT_TRUE(some);
  EXPECT_EQ(some->size(), 1000u);
}

TEST(BlockColumns, PositionArena) {
  std::vector<Bytes> positions = {{0x80}, {0x80, 0x40}, {0x81}};
  Bytes b;
  encode_position_arena(b, positions);
  // Rows (0, [80]), (1, [40]), (0, [81]).
  Bytes want = {0x01, 0x02, 0x04, 0x05, 0x00, 0x01, 0x00, 0x07, 0x03, 0x01, 0x80, 0x01, 0x40, 0x01, 0x81};
  EXPECT_EQ(b, want);
  EXPECT_EQ(*decode_position_arena(b), positions);
  Bytes none;
  encode_position_arena(none, {});
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(decode_position_arena(none)->empty());

  auto arena = [](std::vector<uint64_t> prefixes, std::vector<Bytes> rests) {
    columnar::RleEncoder<uint64_t> p;
    for (auto x : prefixes) p.append(x);
    Bytes r;
    support::write_uleb(r, rests.size());
    for (const auto& x : rests) {
      support::write_uleb(r, x.size());
      r.insert(r.end(), x.begin(), x.end());
    }
    Bytes out;
    columnar::write_column_group(out, {std::move(p).finish(), r});
    return out;
  };
  EXPECT_EQ(decode_position_arena(arena({0, 2}, {{0x10}, {0x20}})).error().message(),
            "Decode error: (Decode position arena failed: common prefix out of range)");
  EXPECT_EQ(decode_position_arena(arena({1}, {{}})).error().message(),
            "Decode error: (Decode position arena failed: first common prefix is nonzero)");
  EXPECT_EQ(decode_position_arena(arena({0, 1, 1}, {{0x10}, {0x20}}))->size(), 2u);  // the shorter column decides
  Bytes huge = {0x01, 0x02, 0x00, 0x02, 0xff, 0x7f};
  EXPECT_FALSE(decode_position_arena(huge));
}

}  // namespace
}  // namespace sevo

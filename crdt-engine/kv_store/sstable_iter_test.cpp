#include "sevo/kv_store/sstable_iter.h"

#include <gtest/gtest.h>

#include "sevo/kv_store/kv_test_util.h"

namespace sevo {
namespace {

using namespace sevo::testing;

std::shared_ptr<const SsTable> table_of(const Model& m, size_t block_size) {
  SsTableBuilder b(block_size, CompressionType::kLz4, false);
  for (const auto& [k, v] : m) b.add(support::as_bytes(k), support::as_bytes(v));
  auto t = SsTable::import_all(std::move(b).build().export_all(), true);
  EXPECT_TRUE(t);
  return std::make_shared<const SsTable>(std::move(*t));
}

Pairs scan(const std::shared_ptr<const SsTable>& t, const Bound& s, const Bound& e, std::mt19937& rng) {
  auto it = SsTableIter::new_scan(t, s, e);
  return drain_both_ends(rng, [&] { return it.take_next(); }, [&] { return it.take_back(); });
}

// Tables of many small blocks against a std::map: point reads and scans
// with random bounds, consumed from random ends.
TEST(SsTableModel, LookupsAndScansMatchAMap) {
  std::mt19937 rng(7);
  for (size_t block_size : {size_t{24}, size_t{64}, size_t{4096}}) {
    for (int round = 0; round < 8; ++round) {
      Model m;
      int n = 1 + static_cast<int>(rng() % 120);
      for (int i = 0; i < n; ++i) m[random_key(rng)] = std::string(1 + rng() % (round % 2 ? 40 : 4), 'v');
      auto t = table_of(m, block_size);
      for (int q = 0; q < 50; ++q) {
        std::string k = random_key(rng);
        auto got = t->get(support::as_bytes(k));
        auto want = m.find(k);
        ASSERT_EQ(got.has_value(), want != m.end()) << k;
        if (got) {
          EXPECT_EQ(got->chars(), want->second);
        }
        Bound s = random_bound(rng), e = random_bound(rng);
        ASSERT_EQ(scan(t, s, e, rng), model_scan(m, s, e)) << "block size " << block_size;
      }
    }
  }
}

TEST(SsTableIter, ExcludedBoundsAtBlockEdges) {
  Model m;
  for (char c = 'a'; c <= 'p'; ++c) m[std::string(1, c)] = std::string(10, c);
  auto t = table_of(m, 40);  // a few entries per block
  ASSERT_GT(t->block_count(), 3u);
  std::mt19937 rng(3);
  for (size_t i = 0; i + 1 < t->block_count(); ++i) {
    std::string last(t->meta()[i].last_key->chars()), next(t->meta()[i + 1].first_key.chars());
    for (const auto& k : {last, next}) {
      Bound s = Bound::excluded(k), e = Bound::excluded(k);
      EXPECT_EQ(scan(t, s, Bound::unbounded(), rng), model_scan(m, s, Bound::unbounded())) << k;
      EXPECT_EQ(scan(t, Bound::unbounded(), e, rng), model_scan(m, Bound::unbounded(), e)) << k;
    }
    // A key between two blocks is absent, and a scan from it starts at the next block.
    std::string gap = last + "z";
    if (gap < next) {
      EXPECT_FALSE(t->get(support::as_bytes(gap)));
      auto it = SsTableIter::new_scan(t, Bound::included(gap), Bound::unbounded());
      EXPECT_EQ(it.take_next()->first.chars(), next);
    }
  }
}

TEST(SsTableIter, OneBlockTableUsesOneIterator) {
  auto t = table_of({{"a", "1"}, {"b", "2"}}, 4096);
  auto it = SsTableIter::whole(t);
  EXPECT_TRUE(it.is_same());
  EXPECT_NE(it.debug_string().find("Same("), std::string::npos);
  EXPECT_FALSE(SsTableIter::new_scan(t, Bound::unbounded(), Bound::excluded("a")).has_next());
  EXPECT_FALSE(SsTableIter::new_scan(t, Bound::excluded("b"), Bound::unbounded()).has_back());
}

TEST(SsTableIter, OutOfRangeReadsLoadNoBlock) {
  auto t = table_of({{"b", "1"}, {"c", "2"}}, 4096);
  SsTable copy(*t);
  EXPECT_FALSE(copy.get(support::as_bytes("a")));
  EXPECT_FALSE(copy.get(support::as_bytes("d")));
  ASSERT_TRUE(copy.get(support::as_bytes("b")));
}

TEST(SsTableIter, ScansPastTheCacheCapacityDecodeAgain) {
  Model m;
  for (int i = 0; i < 700; ++i) m["k" + std::to_string(10000 + i)] = std::string(8000, static_cast<char>('a' + i % 26));
  auto t = table_of(m, 4096);
  std::mt19937 rng(1);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(scan(t, Bound::unbounded(), Bound::unbounded(), rng).size(), m.size());
  }
}

TEST(SsTableIter, UndecodableBlocksReadAsEmpty) {
  Model m;
  for (char c = 'a'; c <= 'h'; ++c) m[std::string(1, c)] = std::string(30, c);
  SsTableBuilder b(48, CompressionType::kNone, false);
  for (const auto& [k, v] : m) b.add(support::as_bytes(k), support::as_bytes(v));
  Bytes file = std::move(b).build().export_all().to_vec();
  auto probe = SsTable::import_all_unchecked(SharedBytes(file));
  ASSERT_TRUE(probe);
  ASSERT_GT(probe->block_count(), 2u);
  size_t end1 = probe->meta()[2].offset;
  file[end1 - 6] = 0xff;  // the entry count of block 1
  file[end1 - 5] = 0xff;
  auto t = SsTable::import_all_unchecked(SharedBytes(file));
  ASSERT_TRUE(t);
  auto shared = std::make_shared<const SsTable>(std::move(*t));
  EXPECT_FALSE(shared->read_block(1));
  std::string k1(shared->meta()[1].first_key.chars());
  EXPECT_FALSE(shared->get(support::as_bytes(k1)));
  std::mt19937 rng(2);
  Pairs all = scan(shared, Bound::unbounded(), Bound::unbounded(), rng);
  EXPECT_LT(all.size(), m.size());
  EXPECT_EQ(all.front().first, "a");
  EXPECT_EQ(all.back().first, "h");
}

}  // namespace
}  // namespace sevo

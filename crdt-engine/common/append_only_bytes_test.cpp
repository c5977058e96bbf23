#include "sevo/common/append_only_bytes.h"

#include <gtest/gtest.h>

#include "sevo/common/rle.h"

namespace sevo {
namespace {

TEST(BytesSlice, SlicesShareTheBufferAndSurviveAppends) {
  AppendOnlyBytes buf(4);
  buf.push_str("abc");
  BytesSlice first = buf.slice(0, 3);
  buf.push_str("defgh");  // past the capacity: a fresh block
  BytesSlice second = buf.slice(3, 5);
  EXPECT_EQ(first.as_str(), "abc");
  EXPECT_EQ(second.as_str(), "de");
  EXPECT_EQ(buf.slice(0, 8).as_str(), "abcdefgh");
  EXPECT_EQ(first.slice(1, 3).as_str(), "bc");
  EXPECT_EQ(first.slice(2, 2).content_len(), 0u);
}

TEST(BytesSlice, MergesOnlyAdjacentSlicesOfOneBuffer) {
  AppendOnlyBytes buf(16);
  buf.push_str("hello");
  BytesSlice a = buf.slice(0, 3);
  EXPECT_TRUE(a.is_mergable(buf.slice(3, 5)));
  EXPECT_FALSE(a.is_mergable(buf.slice(4, 5)));
  EXPECT_FALSE(a.is_mergable(BytesSlice::from_bytes(support::as_bytes("lo"))));
  RleVec<BytesSlice> runs;
  runs.push(a);
  runs.push(buf.slice(3, 5));
  runs.push(buf.slice(1, 2));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.vec[0].start(), 0u);
  EXPECT_EQ(runs.vec[0].end(), 5u);
}

TEST(BytesSliceDeathTest, BrokenInvariantsStop) {
  AppendOnlyBytes buf(16);
  buf.push_str("hello");
  BytesSlice a = buf.slice(0, 3);
  EXPECT_DEATH(a.merge(buf.slice(4, 5)), "MergeFailed");
  EXPECT_DEATH(a.merge(BytesSlice::from_bytes(support::as_bytes("lo"))), "MergeFailed");
  EXPECT_DEATH(a.slice(3, 2), "slice");
  EXPECT_DEATH(slice_string("h\xC3\xA9llo", 0, 2), "char boundary");
}

TEST(BytesSlice, EqualityAndOrderByBytes) {
  auto x = BytesSlice::from_bytes(support::as_bytes("abc"));
  auto y = BytesSlice::from_bytes(support::as_bytes("abc"));
  EXPECT_EQ(x, y);
  EXPECT_LT(BytesSlice::from_bytes(support::as_bytes("ab")), x);
  EXPECT_LT(x, BytesSlice::from_bytes(support::as_bytes("abd")));
  auto empty = BytesSlice::from_bytes({});
  EXPECT_EQ(empty.start(), 0u);
  EXPECT_EQ(empty.end(), 0u);
  EXPECT_EQ(x.debug(), "BytesSlice { data: [97, 98, 99], start: 0, end: 3 }");
  EXPECT_EQ(slice_string("h\xC3\xA9llo", 1, 3), "\xC3\xA9");
}

TEST(AppendOnlyBytes, CloneSharesNothing) {
  AppendOnlyBytes a(8);
  a.push_str("ab");
  AppendOnlyBytes b = a;
  b.push_str("c");
  EXPECT_EQ(a.len(), 2u);
  EXPECT_EQ(b.capacity(), 8u);
  EXPECT_EQ(a.debug(), "AppendOnlyBytes { data: [97, 98], len: 2 }");
  EXPECT_FALSE(a.slice(0, 2).same_block(b.slice(0, 2)));
}

}  // namespace
}  // namespace sevo

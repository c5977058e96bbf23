#include "sevo/kv_store/block_iter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sevo {
namespace {

BlockPtr make_block(const std::vector<std::string>& keys, size_t block_size = 4096) {
  BlockBuilder b(block_size);
  for (const auto& k : keys) EXPECT_TRUE(b.add(support::as_bytes(k), support::as_bytes("v" + k)));
  return std::make_shared<const Block>(std::move(b).build());
}

BlockPtr large_block(const std::string& key) {
  BlockBuilder b(16);
  std::string value(100, 'L');
  b.add(support::as_bytes(key), support::as_bytes(value));
  return std::make_shared<const Block>(std::move(b).build());
}

std::vector<std::string> forward(BlockIter it) {
  std::vector<std::string> out;
  while (auto kv = it.take_next()) out.emplace_back(kv->first.chars());
  return out;
}
std::vector<std::string> backward(BlockIter it) {
  std::vector<std::string> out;
  while (auto kv = it.take_back()) out.emplace_back(kv->first.chars());
  return out;
}

using V = std::vector<std::string>;

TEST(BlockIter, OneEntryIsSeenByBothCursorsOnce) {
  BlockIter it(make_block({"a"}));
  EXPECT_EQ(it.peek_next_curr_key()->chars(), "a");
  EXPECT_EQ(it.peek_back_curr_key()->chars(), "a");
  EXPECT_EQ(it.peek_next_curr_value()->chars(), "va");
  it.next();
  EXPECT_FALSE(it.peek_next_curr_key());
  EXPECT_FALSE(it.peek_back_curr_key());
}

TEST(BlockIter, AlternatingEndsYieldEveryEntryOnce) {
  V keys = {"a", "ab", "abc", "b", "ba", "c", "d"};
  BlockIter it(make_block(keys));
  V front, back;
  for (bool f = true;; f = !f) {
    auto kv = f ? it.take_next() : it.take_back();
    if (!kv) {
      EXPECT_FALSE(f ? it.take_back() : it.take_next());
      break;
    }
    (f ? front : back).emplace_back(kv->first.chars());
  }
  EXPECT_EQ(front, (V{"a", "ab", "abc", "b"}));
  EXPECT_EQ(back, (V{"d", "c", "ba"}));
}

TEST(BlockIter, SeeksAndScans) {
  BlockPtr b = make_block({"b", "d", "f", "h"});
  auto inc = [](const char* k) { return Bound::included(k); };
  auto exc = [](const char* k) { return Bound::excluded(k); };
  auto any = Bound::unbounded();
  struct Case {
    const char* name;
    Bound start, end;
    V want;
  } cases[] = {
      {"all", any, any, {"b", "d", "f", "h"}},
      {"between keys", inc("c"), inc("g"), {"d", "f"}},
      {"exact keys", inc("d"), inc("f"), {"d", "f"}},
      {"excluded first and last", exc("b"), exc("h"), {"d", "f"}},
      {"past the end", inc("z"), any, {}},
      {"before the start", any, inc("a"), {}},
      {"empty range", exc("d"), exc("d"), {}},
      {"inverted", inc("f"), inc("d"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forward(BlockIter::new_scan(b, c.start, c.end)), c.want) << c.name;
    V rev(c.want.rbegin(), c.want.rend());
    EXPECT_EQ(backward(BlockIter::new_scan(b, c.start, c.end)), rev) << c.name;
  }
  EXPECT_EQ(BlockIter::new_seek_to_key(b, support::as_bytes("e")).peek_next_curr_key()->chars(), "f");
  EXPECT_EQ(BlockIter::new_back_to_key(b, support::as_bytes("a")).debug_string().find("prev_idx: -1") !=
                std::string::npos,
            true);
}

TEST(BlockIter, LargeBlockHasOneEntry) {
  BlockPtr b = large_block("m");
  ASSERT_TRUE(b->is_large());
  EXPECT_EQ(forward(BlockIter::new_scan(b, Bound::included("a"), Bound::included("z"))), V{"m"});
  EXPECT_EQ(forward(BlockIter::new_scan(b, Bound::excluded("m"), Bound::unbounded())), V{});
  EXPECT_EQ(forward(BlockIter::new_scan(b, Bound::unbounded(), Bound::included("l"))), V{});
  EXPECT_EQ(backward(BlockIter::new_scan(b, Bound::included("m"), Bound::included("m"))), V{"m"});
  EXPECT_TRUE(BlockIter::new_seek_to_key(b, support::as_bytes("m")).has_next());
  EXPECT_FALSE(BlockIter::new_seek_to_key(b, support::as_bytes("n")).has_next());
  EXPECT_EQ(BlockIter(b).peek_next_curr_value()->size(), 100u);
}

}  // namespace
}  // namespace sevo

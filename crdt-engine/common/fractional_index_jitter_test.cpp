#include "sevo/common/fractional_index_jitter.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

// Yields 0x100 + 1, 0x100 + 2, ...: the low bytes 1, 2, 3 show the draw order.
struct Counting {
  uint32_t n = 0;
  uint32_t operator()() { return 0x100 + ++n; }
};

FractionalIndex key(support::Bytes b) { return FractionalIndex::from_bytes(std::move(b)); }

TEST(FractionalIndexJitter, KeysCarryTheMarkerAndTheDrawnBytes) {
  Counting rng;
  EXPECT_EQ(new_with_jitter(std::nullopt, std::nullopt, rng, 0)->bytes(), (support::Bytes{0x80}));
  EXPECT_EQ(new_with_jitter(std::nullopt, std::nullopt, rng, 3)->bytes(), (support::Bytes{0x80, 1, 2, 3}));
  // A key fits after a lower bound and before an upper bound, and sorts there.
  auto after = new_with_jitter(key({0x80}), std::nullopt, rng, 2);
  ASSERT_TRUE(after);
  EXPECT_GT(*after, key({0x80}));
  auto before = new_with_jitter(std::nullopt, key({0x80}), rng, 2);
  ASSERT_TRUE(before);
  EXPECT_LT(*before, key({0x80}));
  // Bounds with no key between them draw nothing.
  uint32_t drawn = rng.n;
  EXPECT_FALSE(new_with_jitter(key({0x90}), key({0x80}), rng, 4));
  EXPECT_EQ(rng.n, drawn);
}

TEST(FractionalIndexJitter, SevenKeysComeOutAscendingTheMiddleDrawnFirst) {
  Counting rng;
  std::vector<FractionalIndex> out;
  ASSERT_TRUE(generate_n_evenly_with_jitter(key({0x10, 0x80}), key({0xF0, 0x80}), 7, out, rng, 1));
  ASSERT_EQ(out.size(), 7u);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1], out[i]) << i;
  EXPECT_GT(out.front(), key({0x10, 0x80}));
  EXPECT_LT(out.back(), key({0xF0, 0x80}));
  // The first draw went into the middle key.
  EXPECT_EQ(out[3].bytes().back(), 1);
  std::vector<FractionalIndex> none;
  EXPECT_TRUE(generate_n_evenly_with_jitter(std::nullopt, std::nullopt, 0, none, rng, 1));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace sevo

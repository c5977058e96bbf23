#include "sevo/common/fractional_index.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/encoding.h"

namespace sevo {
namespace {

FractionalIndex key(const char* hex) {
  return FractionalIndex::from_bytes(support::from_hex(hex).value());
}
std::string hex(const std::optional<FractionalIndex>& k) { return k ? k->to_string() : "none"; }

TEST(FractionalIndex, DefaultIsTheSharedTerminator) {
  FractionalIndex a, b;
  EXPECT_EQ(a.to_string(), "80");
  EXPECT_EQ(&a.bytes(), &b.bytes());
  EXPECT_EQ(key("0102").to_string(), "0102");
  EXPECT_EQ(bytes_to_hex({}), "");
}

TEST(FractionalIndex, GoldenKeys) {
  struct Case {
    std::optional<FractionalIndex> got;
    const char* want;
  };
  const Case cases[] = {
      {FractionalIndex().new_before(), "7F80"},
      {FractionalIndex().new_after(), "8180"},
      {key("8180").new_before(), "80"},
      {key("7F80").new_after(), "80"},
      {key("80").new_between(key("8280")), "827F80"},
      {key("1080").new_between(key("2080")), "1880"},
      {key("1080").new_between(key("1180")), "108180"},
      {key("80").new_between(key("80")), "none"},
      {key("2080").new_between(key("1080")), "none"},
      {FractionalIndex::make(key("2080"), key("1080")), "none"},
      {FractionalIndex::make(std::nullopt, std::nullopt), "80"},
      {FractionalIndex::make(std::nullopt, key("80")), "7F80"},
      {FractionalIndex::make(key("80"), std::nullopt), "8180"},
      {key("FFFF80").new_after(), "FFFF8180"},
      {key("000080").new_before(), "00007F80"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.got), c.want);
}

TEST(FractionalIndex, KeysWithoutNeighboursGiveNone) {
  EXPECT_FALSE(key("").new_before());
  EXPECT_FALSE(key("0000").new_before());
  EXPECT_FALSE(key("FFFF").new_after());
  EXPECT_FALSE(key("").new_between(key("80")));
  EXPECT_FALSE(key("10FF").new_between(key("20")));
  // Stored keys that lack the terminator must not produce a key outside the bounds.
  EXPECT_FALSE(key("100580").new_between(key("1003")));
}

TEST(FractionalIndex, GenerateEvenly) {
  auto three = FractionalIndex::generate_n_evenly(std::nullopt, std::nullopt, 3);
  ASSERT_TRUE(three);
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[0].to_string(), "7F80");
  EXPECT_EQ((*three)[1].to_string(), "80");
  EXPECT_EQ((*three)[2].to_string(), "8180");
  EXPECT_EQ(FractionalIndex::generate_n_evenly(key("90"), key("80"), 0)->size(), 0u);
  EXPECT_FALSE(FractionalIndex::generate_n_evenly(key("9080"), key("8080"), 1));
  EXPECT_FALSE(FractionalIndex::generate_n_evenly(key("80"), key("80"), 2));
}

TEST(FractionalIndex, ManyKeysStayOrderedBetweenTheirBoundsAndShort) {
  const std::optional<FractionalIndex> bounds[][2] = {{std::nullopt, std::nullopt},
                                                      {key("80"), std::nullopt},
                                                      {std::nullopt, key("80")},
                                                      {key("1080"), key("1180")}};
  for (const auto& [lower, upper] : bounds) {
    auto keys = FractionalIndex::generate_n_evenly(lower, upper, 1000);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 1000u);
    EXPECT_TRUE(std::is_sorted(keys->begin(), keys->end(), [](auto& a, auto& b) { return a < b; }));
    EXPECT_TRUE(std::adjacent_find(keys->begin(), keys->end()) == keys->end());
    if (lower) {
      EXPECT_LT(*lower, keys->front());
    }
    if (upper) {
      EXPECT_LT(keys->back(), *upper);
    }
    size_t longest = 0;
    for (const auto& k : *keys) {
      longest = std::max(longest, k.bytes().size());
      EXPECT_EQ(k.bytes().back(), 0x80);
    }
    EXPECT_LE(longest, 14u);  // grows with log(n), not with n
  }
}

TEST(FractionalIndex, RepeatedInsertsBetweenNeighboursStayBetween) {
  FractionalIndex lo = key("1080"), hi = key("1180");
  for (int i = 0; i < 200; ++i) {
    auto mid = lo.new_between(hi);
    ASSERT_TRUE(mid);
    ASSERT_LT(lo, *mid);
    ASSERT_LT(*mid, hi);
    (i % 2 ? lo : hi) = *mid;
  }
}

}  // namespace
}  // namespace sevo

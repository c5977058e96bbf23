#include "morva/app/model/types/sort_key.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace morva::app::model {
namespace {

using Opt = std::optional<std::string>;

struct Case {
  Opt lower;
  Opt upper;
  std::string expected;
};

const std::string kSmallest = "A" + std::string(26, '0');
const std::string kLargest = "z" + std::string(26, 'z');

TEST(SortKey, BetweenGivesTheDocumentedKeys) {
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "a0"},
      {"a0", std::nullopt, "a1"},
      {"az", std::nullopt, "b00"},
      {"b00", std::nullopt, "b01"},
      {"Zz", std::nullopt, "a0"},
      {std::nullopt, "a0", "Zz"},
      {std::nullopt, "Zz", "Zy"},
      {std::nullopt, "b00", "az"},
      {std::nullopt, "Z0", "Yzz"},
      {std::nullopt, "a0V", "a0"},
      {"a0", "a1", "a0V"},
      {"a0", "a0V", "a0G"},
      {"a0V", "a1", "a0l"},
      {"a0", "a0G", "a08"},
      {"a0", "a2", "a1"},
      {"az", "b00", "azV"},
      {"Zz", "a0", "ZzV"},
      {"a0V", "a0W", "a0VV"},
      {"a1", "a0", "a2"},
      {"a1", "a1", "a2"},
      {std::nullopt, kSmallest + "V", kSmallest + "G"},
      {kLargest, std::nullopt, kLargest + "V"},
      {std::nullopt, "", "a0"},
      {"", std::nullopt, "V"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sortKeyBetween(c.lower, c.upper), c.expected)
        << "lower=" << c.lower.value_or("<none>") << " upper=" << c.upper.value_or("<none>");
  }
}

TEST(SortKey, AppendingGrowsOnlyWhenTheIntegerRunsOut) {
  std::string key = "a0";
  std::vector<std::string> keys{key};
  for (int i = 0; i < 63; ++i) {
    key = sortKeyBetween(key, std::nullopt);
    keys.push_back(key);
  }
  EXPECT_EQ(keys[1], "a1");
  EXPECT_EQ(keys[61], "az");
  EXPECT_EQ(keys[62], "b00");
  EXPECT_EQ(keys[63], "b01");
}

TEST(SortKey, InsertingAfterTheFirstKeyExtendsTheFraction) {
  std::string upper = "a1";
  std::vector<std::string> got;
  for (int i = 0; i < 7; ++i) {
    upper = sortKeyBetween(std::string("a0"), upper);
    got.push_back(upper);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a0V", "a0G", "a08", "a04", "a02", "a01", "a00V"}));
}

// Any ordered pair of well-formed keys gets a key strictly between them;
// checked against plain text order over random insertions.
TEST(SortKey, RandomInsertionsKeepAStrictOrder) {
  std::mt19937 rng(7);
  std::vector<std::string> keys{"a0"};
  for (int i = 0; i < 2000; ++i) {
    size_t at = std::uniform_int_distribution<size_t>(0, keys.size())(rng);
    Opt lower = at > 0 ? Opt(keys[at - 1]) : std::nullopt;
    Opt upper = at < keys.size() ? Opt(keys[at]) : std::nullopt;
    std::string k = sortKeyBetween(lower, upper);
    if (lower) {
      ASSERT_LT(*lower, k);
    }
    if (upper) {
      ASSERT_LT(k, *upper) << "lower=" << lower.value_or("") << " upper=" << *upper;
    }
    ASSERT_NE(k.back(), '0');
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), k);
  }
}

// Keys from peers may hold anything; none of these may crash or hang, and a
// result is still a key.
TEST(SortKey, MalformedKeysAreHandledWithoutFault) {
  const std::vector<std::string> odd = {
      "",       "-",        "~",         "a",        "z",           "A",   "Z",
      "\xff",   "\x80\x80", "a\xff",     "a0\x01",   "b",           "Zz~", "A!",
      "zz",     "  ",       "a0" + std::string(100000, 'z'),       std::string(1, '\0'),
      "Z",      "{" + std::string(3, '0'),
  };
  for (const auto& x : odd) {
    for (const auto& y : odd) {
      EXPECT_FALSE(sortKeyBetween(x, y).empty());
    }
    (void)sortKeyBetween(x, std::nullopt);
    (void)sortKeyBetween(std::nullopt, x);
    (void)incrementSortKeyInteger(x);
    (void)decrementSortKeyInteger(x);
  }
}

TEST(SortKey, IntegerStepsAtTheEnds) {
  EXPECT_EQ(incrementSortKeyInteger("Zz"), "a0");
  EXPECT_EQ(incrementSortKeyInteger(kLargest), std::nullopt);
  EXPECT_EQ(decrementSortKeyInteger("a0"), "Zz");
  EXPECT_EQ(decrementSortKeyInteger(kSmallest), std::nullopt);
  EXPECT_EQ(incrementSortKeyInteger(""), std::nullopt);
  EXPECT_EQ(decrementSortKeyInteger(""), std::nullopt);
  // A head announcing more digits than the key holds, with no digits left.
  EXPECT_EQ(incrementSortKeyInteger("b"), "c0");
  EXPECT_EQ(decrementSortKeyInteger("b"), "a");
}

}  // namespace
}  // namespace morva::app::model

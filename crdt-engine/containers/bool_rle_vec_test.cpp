#include "sevo/containers/bool_rle_vec.h"

#include <gtest/gtest.h>

#include <random>

namespace sevo {
namespace {

std::vector<bool> all(BoolRleVec::Iter it) {
  std::vector<bool> out;
  while (auto v = it.next()) out.push_back(*v);
  return out;
}

TEST(BoolRleVecTest, RunsReadAsAlternatingValues) {
  BoolRleVec v({0, 2, 1});
  EXPECT_EQ(all(v.iter()), (std::vector<bool>{true, true, false}));
  BoolRleVec::Iter it = v.iter();
  EXPECT_EQ(it.nth(1), true);
  EXPECT_EQ(it.next(), false);
  EXPECT_EQ(it.next(), std::nullopt);
  // Empty runs in the middle and past the end are passed over.
  EXPECT_EQ(all(BoolRleVec({2, 0, 1, 0}).iter()), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(BoolRleVec({1, 1}).iter().nth(5), std::nullopt);
  EXPECT_EQ(all(BoolRleVec().iter()), std::vector<bool>{});
}

TEST(BoolRleVecTest, PushedValuesMatchAPlainVector) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    BoolRleVec v;
    std::vector<bool> model;
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      bool b = rng() % 3 == 0;
      v.push(b);
      model.push_back(b);
    }
    ASSERT_EQ(all(v.iter()), model);
    if (!model.empty() && model.front()) {
      EXPECT_EQ(v.runs().front(), 0u);
    }
    for (size_t skip = 0; skip <= model.size(); ++skip) {
      BoolRleVec::Iter it = v.iter();
      std::optional<bool> want = skip < model.size() ? std::optional<bool>(model[skip]) : std::nullopt;
      ASSERT_EQ(it.nth(skip), want) << skip;
    }
  }
}

}  // namespace
}  // namespace sevo

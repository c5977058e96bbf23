#include "sevo/common/value_register.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace sevo {
namespace {

TEST(ValueRegisterTest, PositionsFollowFirstRegistration) {
  ValueRegister<uint64_t> peers;
  EXPECT_EQ(peers.register_value(7), 0u);
  EXPECT_EQ(peers.register_value(7), 0u);
  EXPECT_EQ(peers.size(), 1u);
  std::vector<size_t> got;
  ValueRegister<InternalString> keys;
  for (const char* k : {"A", "B", "A", "C"}) got.push_back(keys.register_value(InternalString(k)));
  EXPECT_EQ(got, (std::vector<size_t>{0, 1, 0, 2}));
  EXPECT_EQ(keys.values(), (std::vector<InternalString>{"A", "B", "C"}));
}

TEST(ValueRegisterTest, KindsCompareByContent) {
  ValueRegister<InternalString> keys;
  std::string long_text(40, 'x');
  EXPECT_EQ(keys.register_value(InternalString(long_text)), keys.register_value(InternalString(std::string(40, 'x'))));
  ValueRegister<std::pair<uint64_t, int32_t>> tree_ids;
  EXPECT_EQ(tree_ids.register_value({1, 2}), 0u);
  EXPECT_EQ(tree_ids.register_value({1, 3}), 1u);
  EXPECT_EQ(tree_ids.register_value({2, 2}), 2u);
  EXPECT_EQ(tree_ids.register_value({1, 2}), 0u);
  ValueRegister<support::Bytes> positions;
  EXPECT_EQ(positions.register_value({0x80}), 0u);
  EXPECT_EQ(positions.register_value({0x80, 0x00}), 1u);
  EXPECT_EQ(positions.register_value({0x80}), 0u);
}

// Against a std::map model, through many growths of the table.
TEST(ValueRegisterTest, AgreesWithAModel) {
  std::mt19937_64 rng(3);
  ValueRegister<uint64_t> reg;
  std::map<uint64_t, size_t> model;
  std::vector<uint64_t> order;
  for (int i = 0; i < 20000; ++i) {
    uint64_t v = rng() % 5000 * 0x100000000ULL;  // same low bits: collisions before hashing
    auto [it, added] = model.try_emplace(v, order.size());
    if (added) order.push_back(v);
    ASSERT_EQ(reg.register_value(v), it->second);
  }
  EXPECT_EQ(reg.values(), order);
}

}  // namespace
}  // namespace sevo

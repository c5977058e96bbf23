#include "morva/crdt/order_key.h"

#include <gtest/gtest.h>

namespace morva::crdt::frac {
namespace {

using Opt = std::optional<std::string_view>;

std::string between(Opt a, Opt b) {
  auto k = generate_key_between(a, b);
  return k ? *k : "error: " + k.error().text();
}

const std::string kMin = "A" + std::string(26, '0');
const std::string kMax = "z" + std::string(26, 'z');

TEST(OrderKey, KeysBetweenBounds) {
  const std::string min_one = kMin + "1";
  struct Case {
    Opt a, b;
    std::string want;
  };
  const Case cases[] = {
      {{}, {}, "a0"},
      {"a0", {}, "a1"},
      {"az", {}, "b00"},
      {"Zz", {}, "a0"},
      {{}, "a0", "Zz"},
      {{}, "a1", "a0"},
      {{}, "Zz", "Zy"},
      {{}, "Y00", "Xzzz"},
      {"a0", "a1", "a0V"},
      {"a0", "a0V", "a0G"},
      {"a0V", "a1", "a0l"},
      {"Zz", "a0", "ZzV"},
      {"a0x", {}, "a1"},
      {"a0x", "a1", "a0z"},
      {kMax, {}, kMax + "V"},
      {{}, min_one, kMin + "0V"},
  };
  for (const auto& c : cases) {
    const std::string got = between(c.a, c.b);
    EXPECT_EQ(got, c.want) << (c.a ? *c.a : "-") << " .. " << (c.b ? *c.b : "-");
    if (got.rfind("error", 0) == 0) continue;
    EXPECT_TRUE(!c.a || std::string(*c.a) < got) << got;
    EXPECT_TRUE(!c.b || got < std::string(*c.b)) << got;
  }
  std::string key;
  std::vector<std::string> run;
  for (int i = 0; i < 5; ++i) run.push_back(key = i == 0 ? between({}, {}) : sort_key_after(key));
  EXPECT_EQ(run, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4"}));
}

TEST(OrderKey, RefusedKeysNameTheirFault) {
  struct Case {
    Opt a, b;
    std::string error;
  };
  const Case cases[] = {
      {kMin, {}, "invalid order key: " + kMin},
      {"a00", {}, "invalid order key: a00"},
      {"a", {}, "invalid order key: a"},
      {"?", {}, "invalid order key head: ?"},
      {"", {}, "empty key"},
      {"a1", "a0", "a1 >= a0"},
      {"a0", "a0", "a0 >= a0"},
      {"a!", {}, "bad digit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(between(c.a, c.b), "error: encryption error: fractional-indexing: " + c.error) << (c.a ? *c.a : "-");
  }
}

TEST(OrderKey, LongRunsStayOrdered) {
  // Keys inserted repeatedly at the front and between neighbours keep a
  // strict order and stay short where the neighbours allow.
  std::vector<std::string> keys{between({}, {})};
  for (int i = 0; i < 200; ++i) keys.insert(keys.begin(), between({}, keys.front()));
  for (int i = 0; i < 200; ++i) {
    const size_t at = static_cast<size_t>(i * 7) % (keys.size() - 1);
    keys.insert(keys.begin() + static_cast<long>(at) + 1, between(keys[at], keys[at + 1]));
  }
  for (size_t i = 1; i < keys.size(); ++i) ASSERT_LT(keys[i - 1], keys[i]) << i;
}

}  // namespace
}  // namespace morva::crdt::frac

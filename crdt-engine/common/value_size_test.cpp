#include "sevo/common/value_size.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

TEST(ValueStorageEstimate, FollowsTheCompactForm) {
  const uint8_t three[] = {1, 2, 3};
  struct Case {
    const char* name;
    SevoValue value;
    size_t bytes;
  };
  const Case cases[] = {
      {"null", SevoValue(), 1},
      {"bool", SevoValue(true), 1},
      {"double", SevoValue(0.5), 8},
      {"zero", SevoValue(int64_t{0}), 1},
      {"63", SevoValue(int64_t{63}), 1},
      {"127", SevoValue(int64_t{127}), 2},
      {"128", SevoValue(int64_t{128}), 2},
      {"16383", SevoValue(int64_t{16383}), 3},
      {"negative", SevoValue(int64_t{-1}), 10},
      {"string", SevoValue("héllo"), 7},
      {"binary", SevoValue::binary(three), 4},
      {"empty list", SevoValue(std::vector<SevoValue>{}), 3},
      {"empty map", SevoValue::map_from({}), 3},
      {"list", SevoValue(std::vector<SevoValue>{SevoValue(true), SevoValue("ab")}), 3 + 1 + 3},
      {"map", SevoValue::map_from({{"key", SevoValue(int64_t{200})}}), 3 + 3 + 2 + 3},
      {"container", SevoValue(ContainerID::root("t", ContainerType::Text)), 6},
  };
  for (const Case& c : cases) EXPECT_EQ(estimate_storage_size(c.value), c.bytes) << c.name;
}

}  // namespace
}  // namespace sevo

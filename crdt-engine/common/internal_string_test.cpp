#include "sevo/common/internal_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sevo {
namespace {

TEST(InternalString, ShortTextsStayInline) {
  InternalString empty("");
  EXPECT_TRUE(empty.is_inline());
  unsigned char first;
  std::memcpy(&first, &empty, 1);
  EXPECT_EQ(first, 0x01);
  InternalString seven("1234567");
  EXPECT_TRUE(seven.is_inline());
  EXPECT_EQ(seven.as_str(), "1234567");
  EXPECT_FALSE(InternalString("12345678").is_inline());
}

TEST(InternalString, LongTextsShareOneRecord) {
  InternalString a("a shared key");
  InternalString b(std::string("a shared key"));
  ASSERT_EQ(a.record_for_testing(), b.record_for_testing());
  EXPECT_EQ(a.record_for_testing()->strong.load(), 3u);  // two handles and the table
  {
    InternalString c = b;
    EXPECT_EQ(a.record_for_testing()->strong.load(), 4u);
  }
  EXPECT_EQ(a.record_for_testing()->strong.load(), 3u);
  b = InternalString("x");
  EXPECT_EQ(a.record_for_testing()->strong.load(), 2u);
  size_t before = interning_stats().entries;
  a = InternalString("y");  // the last handle: the record leaves the table
  EXPECT_EQ(interning_stats().entries, before - 1);
  InternalString again("a shared key");
  EXPECT_EQ(again.record_for_testing()->strong.load(), 2u);
}

TEST(InternalString, OrderAndEqualityFollowTheText) {
  EXPECT_LT(InternalString("abc"), InternalString("abd"));
  EXPECT_LT(InternalString("ab"), InternalString("abc"));
  EXPECT_LT(InternalString("abcdefg"), InternalString("abcdefgh"));
  EXPECT_NE(InternalString("abcdefg"), InternalString("abcdefgh"));
  EXPECT_EQ(InternalString("a long enough key"), InternalString("a long enough key"));
  EXPECT_LT(InternalString("\x7f"), InternalString("\x80"));
  EXPECT_EQ(std::hash<InternalString>{}("a long enough key"),
            std::hash<InternalString>{}("a long enough key"));
  EXPECT_EQ(InternalString("bold").debug(), "InternalString(\"bold\")");
  EXPECT_EQ(InternalString("a\"b\n").debug(), "InternalString(\"a\\\"b\\n\")");
}

TEST(InternalString, MovedFromValueIsEmpty) {
  InternalString a("moved long text");
  InternalString b(std::move(a));
  EXPECT_EQ(b.as_str(), "moved long text");
  EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is specified
}

TEST(InternalString, ThreadsInternAndDropTheSameKeys) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        InternalString s("concurrent key " + std::to_string(i % 17));
        InternalString copy = s;
        EXPECT_EQ(copy.as_str(), s.as_str());
      }
    });
  }
  for (auto& t : threads) t.join();
  InternalString s("concurrent key 3");
  EXPECT_EQ(s.as_str(), "concurrent key 3");
}

TEST(InternalString, SweepRunsWhenCapacityReachesTheThreshold) {
  size_t threshold = interning_stats().sweep_threshold;
  std::vector<InternalString> held;
  held.reserve(threshold);
  for (size_t i = 0; interning_stats().capacity < threshold; ++i) {
    held.emplace_back("sweep text number " + std::to_string(i));
  }
  // The set grew to the threshold while interning: the sweep ran and doubled it.
  EXPECT_EQ(interning_stats().sweep_threshold, threshold * 2);
  held.clear();
  EXPECT_EQ(interning_stats().sweep_threshold, threshold * 2);
}

}  // namespace
}  // namespace sevo

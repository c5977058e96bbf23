#include "morva/row_store/clock.h"

#include <gtest/gtest.h>

namespace morva::row_store {
namespace {

TEST(RowStoreClock, ReadsMillisecondsAndRefusesTimesBeforeTheEpoch) {
  support::ManualClock clock(1999);
  EXPECT_EQ(now_millis(clock).value(), 1999);
  clock.set(0);
  EXPECT_EQ(now_millis(clock).value(), 0);
  clock.set(-1);
  auto before = now_millis(clock);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind(), RowStoreError::Kind::ClockBeforeEpoch);
  EXPECT_EQ(before.error().text(), "row-store clock is before the Unix epoch");
}

TEST(RowStoreClock, StoredTimesMustNotBeNegative) {
  EXPECT_EQ(i64_to_u64(0, "created_at").value(), 0u);
  EXPECT_EQ(i64_to_u64(INT64_MAX, "created_at").value(), uint64_t{INT64_MAX});
  auto negative = i64_to_u64(-1, "updated_at");
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().kind(), RowStoreError::Kind::InvalidSchema);
  EXPECT_EQ(negative.error().text(),
            "invalid row-store schema: updated_at contains a negative timestamp");
}

}  // namespace
}  // namespace morva::row_store

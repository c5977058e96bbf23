#include "morva/app/model/filters/number_format.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

TEST(NumberFormat, FollowsTheLanguage) {
  EXPECT_EQ(formatDecimal(1234.5, 2, true, AppLanguage::de), "1.234,5");
  EXPECT_EQ(formatDecimal(1234.5, 2, true, AppLanguage::en), "1,234.5");
  EXPECT_EQ(formatDecimal(1234.5, 2, false, AppLanguage::en), "1234.5");
  EXPECT_EQ(formatDecimal(2.0, 2, true, AppLanguage::de), "2");
  EXPECT_EQ(formatDecimal(2.125, 1, true, AppLanguage::en), "2.1");
}

}  // namespace
}  // namespace morva::app::model

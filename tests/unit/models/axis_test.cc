// The grid's axis: the values a running sum of doubles gives.
#include <gtest/gtest.h>

#include "models.h"

namespace {

TEST(AxisTest, ValuesAreTheAccumulatedDoubles) {
  // Index 1 is exactly 0.1 (not 0.11); the middle ones are running sums of
  // 0.1, which land off the decimals at 3, 8 and 9; index 10 is 0.99.
  const double expected[kTableSize + 1] = {
      0.01, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5,
      0.6,  0.7, 0.7999999999999999, 0.8999999999999999, 0.99};
  for (int k = 0; k <= kTableSize; ++k) {
    EXPECT_EQ(axis_value(k), expected[k]) << "index " << k;
  }
  EXPECT_NE(axis_value(3), 0.3);
  EXPECT_NE(axis_value(8), 0.8);
  EXPECT_NE(axis_value(9), 0.9);
}

}  // namespace

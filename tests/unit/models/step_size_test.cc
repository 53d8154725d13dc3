// The step each point of the grid is integrated with.
#include <gtest/gtest.h>

#include "models.h"

namespace {

TEST(StepSizeTest, BandsAndTheirThresholds) {
  const struct Case {
    double alpha, beta, h;
  } cases[] = {
      {0.05, 0.5, 0.001},   {0.5, 0.05, 0.001},  {0.0399, 0.5, 0.001},
      {0.0399 - 1e-12, 0.5, 0.0001},
      {0.0999, 0.5, 0.01},  {0.0999 - 1e-12, 0.5, 0.001},
      {0.9001, 0.5, 0.01},  {0.9001 + 1e-12, 0.5, 0.001},
      {0.9601, 0.5, 0.001}, {0.9601 + 1e-12, 0.5, 0.0001},
      {0.5, 0.97, 0.0001},  {0.05, 0.93, 0.001}, {0.03, 0.5, 0.0001},
      {0.5, 0.5, 0.01},     {0.97, 0.05, 0.0001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_size(c.alpha, c.beta), c.h)
        << "alpha " << c.alpha << " beta " << c.beta;
  }
}

TEST(StepSizeTest, GridUsesTheFineStepOnlyOnItsBorder) {
  for (int i = 0; i <= kTableSize; ++i) {
    for (int j = 0; j <= kTableSize; ++j) {
      const bool border = i == 0 || j == 0 || i == kTableSize ||
                          j == kTableSize;
      // No grid point gets the middle step of 0.001, so the axis must jump over those bands.
      EXPECT_EQ(step_size(axis_value(j), axis_value(i)),
                border ? 0.0001 : 0.01)
          << "row " << i << " column " << j;
    }
  }
}

}  // namespace

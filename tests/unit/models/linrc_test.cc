/*
 * Pins down linrc, which writes a delay and a spike through its two pointers for one pair of alpha
 * and beta. Known corner values are compared both as numbers and as printed text, then the whole
 * grid is swept to find where the extremes lie. Arguments of exactly 0 or 1 lie outside that sweep
 * and must give NaN or infinity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "models.h"

namespace {

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST(LinrcTest, GridCorners) {
  const struct Corner {
    double alpha, beta;
    double spike;
    const char* spike_text;
    double delay;
    const char* delay_text;
  } corners[] = {
      {0.01, 0.01, 0.00999078, "0.010", 9.12006, "9.12006e+00"},
      {0.99, 0.01, 0.979407, "0.979", 0.000932511, "9.32511e-04"},
      {0.01, 0.99, 0.00370348, "0.004", 196.679, "1.96679e+02"},
      {0.99, 0.99, 0.00999078, "0.010", 0.0921218, "9.21218e-02"},
  };
  for (const Corner& c : corners) {
    SCOPED_TRACE(::testing::Message() << c.alpha << ", " << c.beta);
    double delay = 0, spike = 0;
    linrc(&delay, &spike, c.alpha, c.beta);
    // The six digits given, and the printed forms of the generated file.
    EXPECT_NEAR(spike, c.spike, c.spike * 1e-5);
    EXPECT_NEAR(delay, c.delay, c.delay * 1e-5);
    EXPECT_EQ(printed("%.3f", spike), c.spike_text);
    EXPECT_EQ(printed("%.5e", delay), c.delay_text);
  }
}

TEST(LinrcTest, SymmetricCornersAgreeInSpikeButNotInDelay) {
  double delay_low, spike_low, delay_high, spike_high;
  linrc(&delay_low, &spike_low, 0.01, 0.01);
  linrc(&delay_high, &spike_high, 0.99, 0.99);
  // The spikes may differ only by rounding, while the delays are about 9.12 and 0.0921, a ratio
  // near 99 that clears the factor of 50.
  EXPECT_NEAR(spike_low, spike_high, spike_low * 1e-14);
  EXPECT_GT(delay_low, 50 * delay_high);
}

TEST(LinrcTest, ExtremesOfTheGrid) {
  double largest_spike = 0, smallest_delay = INFINITY, largest_delay = 0;
  double smallest_spike = INFINITY;
  int largest_delay_row = -1;
  for (int i = 0; i <= kTableSize; ++i) {
    for (int j = 0; j <= kTableSize; ++j) {
      double delay, spike;
      // Column j supplies alpha and row i supplies beta.
      linrc(&delay, &spike, axis_value(j), axis_value(i));
      // Stop at a NaN here, because fmax and fmin return their other operand and would hide it.
      ASSERT_TRUE(std::isfinite(delay) && delay > 0);
      ASSERT_TRUE(std::isfinite(spike) && spike > 0);
      largest_spike = std::fmax(largest_spike, spike);
      smallest_spike = std::fmin(smallest_spike, spike);
      smallest_delay = std::fmin(smallest_delay, delay);
      // Each new maximum must lie in column 0, not just the final one.
      if (delay > largest_delay) {
        largest_delay = delay;
        largest_delay_row = i;
        EXPECT_EQ(j, 0);
      }
    }
  }
  double delay, spike;
  linrc(&delay, &spike, 0.99, 0.01);
  // Exact equality holds only if the axis ends are the very doubles 0.99 and 0.01 as far as
  // linrc's results show.
  EXPECT_EQ(largest_spike, spike);
  EXPECT_EQ(smallest_delay, delay);
  linrc(&delay, &spike, 0.01, 0.99);
  EXPECT_EQ(smallest_spike, spike);
  EXPECT_EQ(printed("%.5e", largest_delay), "2.76873e+02");
  EXPECT_EQ(largest_delay_row, 8);
}

TEST(LinrcTest, EdgesOfTheSquareGiveNanOrInfinity) {
  const struct Case {
    double alpha, beta;
    bool delay_infinite;  // otherwise NaN
  } cases[] = {
      {0.0, 0.5, true},  {1.0, 0.5, false}, {0.5, 0.0, false},
      {0.5, 1.0, true},  {0.0, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alpha << ", " << c.beta);
    double delay = 0, spike = 0;
    linrc(&delay, &spike, c.alpha, c.beta);
    EXPECT_TRUE(std::isnan(spike));
    if (c.delay_infinite) {
      EXPECT_EQ(delay, INFINITY);
    } else {
      EXPECT_TRUE(std::isnan(delay));
    }
  }
}

}  // namespace

// The pools' own checks of their invariants, turned on here in every build:
// the pools are templates of one header, instantiated in this file alone.
#define QUORVELIN_LANE_CHECKS 1
#include "spike_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SpikePoolDeathTest, SteppingFewerVectorsThanTheRunningLanesFillIsCaught) {
  // Eight jobs fill all four vectors of two lanes; stepping only the first
  // would leave six running lanes standing still.
  const int count = 8;
  std::vector<GridPoint> points(count, GridPoint{0.5, 0.5, 0.01});
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::vector<SpikeRun> results(count);
  Pool<spike::DrivenLow, 2, 4> pool(points.data(), order.data(), count, results.data());
  ASSERT_EQ(pool.chunks(), 4);
  EXPECT_DEATH(pool.start<1>(), "");
  // The same pool stepped as it should be runs every job to its peak.
  while (pool.busy()) step_pool<4>(pool);
  for (const SpikeRun& run : results) EXPECT_TRUE(run.reached);
}

}  // namespace

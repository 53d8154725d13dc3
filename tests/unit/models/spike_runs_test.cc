// The side-by-side runs: each ends as its single call, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "models.h"
#include "spike_kernel.h"
#include "spike_lanes.h"

namespace {

/// Whether two doubles are the same bits, NaNs included.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

/// The builds of the side-by-side runs that this processor can run.
std::vector<const LaneBuild*> builds_here() {
  std::vector<const LaneBuild*> builds;
  for (int i = 0; i < kLaneBuildCount; ++i) {
    if (kLaneBuilds[i].supported()) builds.push_back(&kLaneBuilds[i]);
  }
  return builds;
}

/// Runs the points side by side in `build` and expects every run to end as
/// its single call does: outcome, steps and the bits of the extremum.
void expect_runs_as_single_calls(const LaneBuild* build,
                                 const std::vector<GridPoint>& points) {
  const int count = static_cast<int>(points.size());
  std::vector<SpikeRun> low(count), high(count);
  ASSERT_TRUE(spike_runs(count, points.data(), low.data(), high.data(), build));
  for (int i = 0; i < count; ++i) {
    const GridPoint& p = points[i];
    SCOPED_TRACE(::testing::Message() << "point " << i << ": " << p.alpha
                                      << " " << p.beta << " " << p.h);
    const std::pair<SpikeRun, SpikeRun> pairs[] = {
        {low[i], run_nldl(p.alpha, p.beta, p.h)},
        {high[i], run_nldh(p.alpha, p.beta, p.h)}};
    for (const auto& [side, single] : pairs) {
      EXPECT_EQ(side.reached, single.reached);
      EXPECT_EQ(side.steps, single.steps);
      EXPECT_TRUE(same_bits(side.extremum, single.extremum))
          << side.extremum << " against " << single.extremum;
    }
  }
}

TEST(SpikeRunsTest, EveryBuildRunsOnThisProcessor) {
  ASSERT_GT(kLaneBuildCount, 0);
  EXPECT_STREQ(kLaneBuilds[kLaneBuildCount - 1].name, "portable-2x5");
  EXPECT_TRUE(kLaneBuilds[kLaneBuildCount - 1].supported());
  std::string missing;
  for (int i = 0; i < kLaneBuildCount; ++i) {
    if (!kLaneBuilds[i].supported()) missing += std::string(" ") + kLaneBuilds[i].name;
  }
  if (!missing.empty()) {
    GTEST_SKIP() << "this processor cannot run the lanes built for" << missing
                 << "; their results go unchecked here";
  }
}

TEST(SpikeRunsTest, EveryBuildFillsTheGridAsTheSingleCalls) {
  // The tables' own points, through every build and layout of the lanes,
  // whichever of them the program takes here.
  std::vector<GridPoint> points(kGridPoints);
  grid_points(points.data());
  for (const LaneBuild* build : builds_here()) {
    SCOPED_TRACE(build->name);
    expect_runs_as_single_calls(build, points);
  }
}

TEST(SpikeRunsTest, EachSideBySideRunEndsAsItsSingleCall) {
  // The grid's four corners; a spread of points off the grid, each with the
  // step the grid's schedule gives it or one ten times finer; coarse steps,
  // whose runs turn within their one to three steps or use them up; and
  // runs that cannot reach their extremum at all.
  std::vector<GridPoint> points{
      {0.01, 0.01, 0.0001}, {0.99, 0.01, 0.0001}, {0.01, 0.99, 0.0001}, {0.99, 0.99, 0.0001}};
  for (int k = 0; k < 70; ++k) {
    const double alpha = 0.02 + 0.96 * ((k * 37) % 101) / 100.0;
    const double beta = 0.02 + 0.96 * ((k * 59) % 103) / 102.0;
    const double step = step_size(alpha, beta);
    points.push_back({alpha, beta, k % 3 == 0 ? step / 10 : step});
  }
  for (int k = 0; k < 40; ++k) {
    points.push_back({0.02 + 0.96 * ((k * 43) % 97) / 96.0, 0.02 + 0.96 * ((k * 31) % 89) / 88.0,
                      0.3 + 0.7 * ((k * 13) % 41) / 40.0});
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const GridPoint failing[] = {
      {0.99, 0.99, 0.01},  // nldh not turned after 100 steps
      {0.5, 0.5, 2.0},     // no step allowed at all
      {0.5, 0.5, nan},
      {0.0, 0.5, 0.01},    // NaN levels never turn
      {0.5, 1.0, 0.01},
  };
  points.insert(points.end(), std::begin(failing), std::end(failing));
  ASSERT_LE(points.size(), static_cast<size_t>(kGridPoints));

  // The cases that matter must be among them.
  int turned_at_limit = 0, used_up = 0, no_step = 0;
  for (const GridPoint& p : points) {
    for (const SpikeRun& single : {run_nldl(p.alpha, p.beta, p.h),
                                   run_nldh(p.alpha, p.beta, p.h)}) {
      const int limit = spike::step_limit(p.h);
      turned_at_limit += single.reached && single.steps == limit;
      used_up += !single.reached && limit > 0;
      no_step += !single.reached && limit == 0;
    }
  }
  EXPECT_GT(turned_at_limit, 0);
  EXPECT_GT(used_up, 0);
  EXPECT_GT(no_step, 0);

  for (const LaneBuild* build : builds_here()) {
    SCOPED_TRACE(build->name);
    expect_runs_as_single_calls(build, points);
  }
}

TEST(SpikeRunsTest, EveryNumberOfJobsEndsAsTheSingleCalls) {
  // From one job to more than the lanes of every build: few jobs fill few
  // chunks, many refill the lanes as they finish. Coarse steps keep the
  // runs short.
  for (const LaneBuild* build : builds_here()) {
    SCOPED_TRACE(build->name);
    for (int count = 1; count <= 40; ++count) {
      SCOPED_TRACE(::testing::Message() << count << " jobs");
      std::vector<GridPoint> points(count);
      for (int k = 0; k < count; ++k) {
        points[k] = {0.05 + 0.9 * ((k * 7 + count) % 19) / 18.0,
                     0.05 + 0.9 * ((k * 11 + 3 * count) % 23) / 22.0,
                     0.002 * (1 + (k * 5 + count) % 4)};
      }
      expect_runs_as_single_calls(build, points);
    }
  }
}

TEST(SpikeRunsTest, LanesThatUseUpTheirStepsTogetherAllFail) {
  // Enough copies of one failing point to fill every lane of each pool at
  // once, so that all of them run out of steps in the same step.
  const int count = 16;
  const std::vector<GridPoint> points(count, GridPoint{0.99, 0.99, 0.01});
  const SpikeRun single_low = run_nldl(0.99, 0.99, 0.01);
  const SpikeRun single_high = run_nldh(0.99, 0.99, 0.01);
  ASSERT_FALSE(single_high.reached);
  for (const LaneBuild* build : builds_here()) {
    SCOPED_TRACE(build->name);
    std::vector<SpikeRun> low(count), high(count);
    ASSERT_TRUE(spike_runs(count, points.data(), low.data(), high.data(), build));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(low[i].reached, single_low.reached) << i;
      EXPECT_EQ(high[i].reached, false) << i;
      EXPECT_EQ(high[i].steps, single_high.steps) << i;
    }
  }
}

TEST(SpikeRunsTest, LanesWithDifferentLimitsEachFailAtTheirOwn) {
  // With beta = 1 the levels become NaN and never turn, so every run uses up
  // its own limit while lanes with other limits run beside it. One job has
  // the smallest limit, 4 steps; taken in every rotation of the list, it
  // starts once in each lane of a pool.
  std::vector<GridPoint> jobs;
  for (int i = 0; i < 20; ++i) {
    const double steps[] = {0.01, 0.02, 0.05, 0.1};
    jobs.push_back(GridPoint{0.1 + 0.04 * i, 1.0, i == 0 ? 0.25 : steps[i % 4]});
  }
  const int count = static_cast<int>(jobs.size());
  for (const LaneBuild* build : builds_here()) {
    SCOPED_TRACE(build->name);
    for (int rotation = 0; rotation < count; ++rotation) {
      SCOPED_TRACE(::testing::Message() << "rotation " << rotation);
      std::vector<int> order(count);
      for (int i = 0; i < count; ++i) order[i] = (i + count - rotation) % count;
      std::vector<SpikeRun> low(count), high(count);
      build->runs(jobs.data(), order.data(), count, low.data(), high.data());
      for (int i = 0; i < count; ++i) {
        const int limit = spike::step_limit(jobs[i].h);
        for (const SpikeRun& outcome : {low[i], high[i]}) {
          EXPECT_FALSE(outcome.reached) << i;
          EXPECT_EQ(outcome.steps, limit) << i;
        }
      }
    }
  }
}

TEST(SpikeRunsTest, RefusesMorePointsThanTheGridHas) {
  const std::vector<GridPoint> points(kGridPoints + 1, GridPoint{0.5, 0.5, 0.01});
  const SpikeRun untouched{42.0, 42, true};
  std::vector<SpikeRun> low(kGridPoints + 1, untouched), high = low;
  for (const int count : {kGridPoints + 1, -1}) {
    EXPECT_FALSE(spike_runs(count, points.data(), low.data(), high.data())) << count;
  }
  EXPECT_EQ(low[0].steps, 42);
  EXPECT_EQ(high[kGridPoints].steps, 42);
  EXPECT_TRUE(spike_runs(0, points.data(), low.data(), high.data()));
  EXPECT_EQ(low[0].steps, 42);
  EXPECT_TRUE(spike_runs(kGridPoints, points.data(), low.data(), high.data()));
  EXPECT_EQ(low[0].steps, run_nldl(0.5, 0.5, 0.01).steps);
  EXPECT_EQ(low[kGridPoints].steps, 42);
}

}  // namespace

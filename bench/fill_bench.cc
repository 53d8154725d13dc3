// The table fill one point at a time against the production fill, the
// longest single integration of the grid, and the writer. Compare them by
// their ratios in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "models.h"
#include "output.h"
#include "spike_lanes.h"
#include "writer.h"

namespace {

void BM_FillOneByOne(benchmark::State& state) {
  for (auto _ : state) {
    fill_tables_one_by_one();
    benchmark::DoNotOptimize(nldhSpike);
  }
}
BENCHMARK(BM_FillOneByOne);

void BM_FillProduction(benchmark::State& state) {
  for (auto _ : state) {
    fill_tables();
    benchmark::DoNotOptimize(nldhSpike);
  }
}
BENCHMARK(BM_FillProduction);

/// The single integration of the grid that takes the most steps: the
/// floor under any fill, since one run's steps depend on each other.
void BM_LongestRunAlone(benchmark::State& state) {
  GridPoint points[kGridPoints];
  grid_points(points);
  SpikeRun (*longest)(double, double, double) = run_nldl;
  int point = 0, steps = 0;
  for (int i = 0; i < kGridPoints; ++i) {
    for (auto run : {run_nldl, run_nldh}) {
      const int taken = run(points[i].alpha, points[i].beta, points[i].h).steps;
      if (taken > steps) {
        steps = taken;
        longest = run;
        point = i;
      }
    }
  }
  for (auto _ : state) {
    SpikeRun run = longest(points[point].alpha, points[point].beta, points[point].h);
    benchmark::DoNotOptimize(run);
  }
  state.SetLabel(std::string(longest == run_nldl ? "nldl" : "nldh") + ", " +
                 std::to_string(steps) + " steps");
}
BENCHMARK(BM_LongestRunAlone);

/// The side-by-side runs of the grid's points in one build.
void BM_SpikeRuns(benchmark::State& state, const LaneBuild* build) {
  GridPoint points[kGridPoints];
  SpikeRun low[kGridPoints], high[kGridPoints];
  grid_points(points);
  for (auto _ : state) {
    spike_runs(kGridPoints, points, low, high, build);
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
}

void BM_WriteGeneratedFile(benchmark::State& state) {
  fill_tables();
  outFile = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    write_generated_file();
    std::fflush(outFile);
  }
  std::fclose(outFile);
  outFile = nullptr;
}
BENCHMARK(BM_WriteGeneratedFile);

}  // namespace

int main(int argc, char** argv) {
  // One benchmark for each build of the lanes that this processor can run.
  for (int i = 0; i < kLaneBuildCount; ++i) {
    if (kLaneBuilds[i].supported()) {
      benchmark::RegisterBenchmark(
          (std::string("BM_SpikeRuns/") + kLaneBuilds[i].name).c_str(),
          BM_SpikeRuns, &kLaneBuilds[i]);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

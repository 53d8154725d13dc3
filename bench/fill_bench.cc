// The table fill one point at a time against the production fill, and the
// writer. Compare the fills by their ratio in one run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "models.h"
#include "output.h"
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

/// The side-by-side runs of the grid's points in a given build.
void BM_SpikeRuns(benchmark::State& state, LaneCode code) {
  double alpha[kGridPoints], beta[kGridPoints], h[kGridPoints];
  SpikeRun low[kGridPoints], high[kGridPoints];
  grid_points(alpha, beta, h);
  for (auto _ : state) {
    spike_runs(kGridPoints, alpha, beta, h, low, high, code);
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
}
BENCHMARK_CAPTURE(BM_SpikeRuns, Fastest, LaneCode::kFastest);
BENCHMARK_CAPTURE(BM_SpikeRuns, Portable, LaneCode::kPortable);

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

BENCHMARK_MAIN();

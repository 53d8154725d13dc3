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

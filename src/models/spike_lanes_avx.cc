// The side-by-side spike runs built with AVX, which divides four doubles at
// once. Only called where the processor has AVX; the lanes' arithmetic is
// the same IEEE operations as in every other build.
#include "spike_pool.h"

void avx_lane_runs(const SpikeJob* jobs, const int* order, int count,
                   SpikeRun* low, SpikeRun* high) {
  // Measured best: one four-wide driven-low chain and two four-wide
  // driven-high chains, which carry most of the steps.
  run_pools<4, 8>(jobs, order, count, low, high);
}

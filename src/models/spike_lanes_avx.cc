// The side-by-side spike runs built with AVX, which divides four doubles at
// once. Only called where the processor has AVX; the lanes' arithmetic is
// the same IEEE operations as in every other build.
#include "spike_lanes.h"
#include "spike_pool.h"

void avx_lane_runs(const GridPoint* points, const int* order, int count,
                   SpikeRun* low, SpikeRun* high) {
  // Up to three native vectors, 12 lanes: their divisions about fill the
  // time one step of one run takes, so more lanes only queue at the divider.
  run_pools<4, 3>(points, order, count, low, high);
}

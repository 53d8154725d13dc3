// The side-by-side spike runs built with AVX-512, for its 32 vector
// registers (AVX-512VL gives them to 256-bit vectors too). Only called
// where the processor has AVX-512F and AVX-512VL; the lanes' arithmetic is
// the same IEEE operations as in every other build.
#include "spike_lanes.h"
#include "spike_pool.h"

void avx512_lane_runs(const GridPoint* points, const int* order, int count,
                      SpikeRun* low, SpikeRun* high) {
  // Three vectors of four lanes: where a 512-bit division takes both
  // halves of the divider in turn, it comes later than a 256-bit one, and
  // the longest runs step slower in 512-bit lanes. The 32 registers hold
  // the three chunks' state that the AVX build has to spill.
  run_pools<4, 3>(points, order, count, low, high);
}

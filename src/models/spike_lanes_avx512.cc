// The side-by-side spike runs built with AVX-512: eight doubles a vector
// and 32 vector registers, so each lane's step takes half the instructions
// of the AVX build and the processor sees further ahead. Only called where
// the processor has AVX-512F and AVX-512VL; the lanes' arithmetic is the
// same IEEE operations as in every other build.
#include "spike_pool.h"

void avx512_lane_runs(const SpikeJob* jobs, const int* order, int count,
                      SpikeRun* low, SpikeRun* high) {
  // Up to two native vectors, 16 lanes: four stepped the longest runs too
  // slowly, one left the divider idle.
  run_pools<8, 2>(jobs, order, count, low, high);
}

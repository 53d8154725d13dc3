// The side-by-side spike runs: the portable build of the pools and the
// choice of build at run time.
#include "models.h"
#include "spike_lanes.h"
#include "spike_pool.h"

void portable_lane_runs(const SpikeJob* jobs, const int* order, int count,
                        SpikeRun* low, SpikeRun* high) {
  // Eight lanes a pool: with SSE2 four two-wide chains each, which keep the
  // divider busy without spilling much.
  run_pools<8, 8>(jobs, order, count, low, high);
}

bool spike_runs(int count, const double* alpha, const double* beta,
                const double* h, SpikeRun* low, SpikeRun* high,
                LaneCode code) {
  if (count < 0 || count > kGridPoints) return false;
  SpikeJob jobs[kGridPoints];
  int order[kGridPoints];
  for (int i = 0; i < count; ++i) {
    jobs[i] = SpikeJob{alpha[i], beta[i], h[i]};
    order[i] = i;
  }
  // The finest steps take the most steps: start them first so that no
  // long run is left alone at the end. An insertion sort, stable and
  // without the temporary buffer that std::stable_sort takes from the heap.
  for (int i = 1; i < count; ++i) {
    const int index = order[i];
    int k = i;
    for (; k > 0 && jobs[index].h < jobs[order[k - 1]].h; --k)
      order[k] = order[k - 1];
    order[k] = index;
  }
#if QUORVELIN_AVX_LANES
  if (code == LaneCode::kFastest && __builtin_cpu_supports("avx")) {
    avx_lane_runs(jobs, order, count, low, high);
    return true;
  }
#endif
  portable_lane_runs(jobs, order, count, low, high);
  return true;
}

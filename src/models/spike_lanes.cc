// The side-by-side spike runs: the portable build of the pools, the table
// of builds and the choice among them at run time.
#include "spike_lanes.h"
#include "spike_pool.h"

void portable_lane_runs(const GridPoint* points, const int* order, int count,
                        SpikeRun* low, SpikeRun* high) {
  // Five native vectors at most: with SSE2 ten lanes, which keep the
  // divider busy without spilling much.
  run_pools<16 / sizeof(double), 5>(points, order, count, low, high);
}

namespace {

bool any_processor() { return true; }

}  // namespace

const LaneBuild kLaneBuilds[] = {
// The list's builds, in its order, then the portable one.
#define QUORVELIN_LANE_BUILD(name, check, entry) {name, [] { return check() != 0; }, entry},
#include "lane_builds.inc"
#undef QUORVELIN_LANE_BUILD
    {"portable-2x5", any_processor, portable_lane_runs},
};
const int kLaneBuildCount = sizeof kLaneBuilds / sizeof kLaneBuilds[0];

const LaneBuild* chosen_lane_build() {
  const LaneBuild* build = &kLaneBuilds[0];
  // The last one always supports the processor.
  while (!build->supported()) ++build;
  return build;
}

bool spike_runs(int count, const GridPoint* points, SpikeRun* low,
                SpikeRun* high, const LaneBuild* build) {
  if (count < 0 || count > kGridPoints) return false;
  double expected[kGridPoints];
  int order[kGridPoints];
  for (int i = 0; i < count; ++i) {
    const GridPoint& p = points[i];
    // x moves on the time scale D1 = (alpha * beta) * (1 - alpha), so a run
    // takes about D1 / h steps. Only the speed depends on this order.
    expected[i] = ((p.alpha * p.beta) * (1.0 - p.alpha)) / p.h;
    order[i] = i;
  }
  // The longest runs first, so that none is left alone at the end. An
  // insertion sort, stable and without the heap buffer of std::stable_sort.
  for (int i = 1; i < count; ++i) {
    const int index = order[i];
    int k = i;
    for (; k > 0 && expected[index] > expected[order[k - 1]]; --k)
      order[k] = order[k - 1];
    order[k] = index;
  }
  if (build == nullptr) build = chosen_lane_build();
  build->runs(points, order, count, low, high);
  return true;
}

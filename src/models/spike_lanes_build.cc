// The side-by-side spike runs of one entry of the lane builds that
// CMakeLists.txt lists, compiled once for each with its instruction set:
// the entry QUORVELIN_LANE_ENTRY steps QUORVELIN_LANE_CHUNKS native vectors
// of QUORVELIN_LANE_WIDTH doubles. Only called where the processor has the
// instructions; the lanes' arithmetic is the same IEEE operations as in
// every other build.
#include "spike_lanes.h"
#include "spike_pool.h"

void QUORVELIN_LANE_ENTRY(const GridPoint* points, const int* order, int count, SpikeRun* low,
                          SpikeRun* high) {
  run_pools<QUORVELIN_LANE_WIDTH, QUORVELIN_LANE_CHUNKS>(points, order, count, low, high);
}

// The side-by-side spike runs: their builds for each instruction set, and
// the call that picks one.
#ifndef QUORVELIN_MODELS_SPIKE_LANES_H_
#define QUORVELIN_MODELS_SPIKE_LANES_H_

#include "models.h"

/// Runs nldl and nldh at each of `count` points, taking them in `order`,
/// and stores how the runs of point i ended at low[i] and high[i]. One per
/// build.
using LaneRuns = void(const GridPoint* points, const int* order, int count,
                      SpikeRun* low, SpikeRun* high);

/// One build of the side-by-side runs, for one instruction set and one
/// layout of the lanes.
struct LaneBuild {
  const char* name;     ///< its instruction set and layout, such as "avx512-4x3"
  bool (*supported)();  ///< whether the processor running us can use it
  LaneRuns* runs;
};

/// The builds of the side-by-side runs in this program, fastest first; the
/// last one runs on any processor of the target. The program takes the
/// first that the processor supports.
extern const LaneBuild kLaneBuilds[];
/// The number of entries of kLaneBuilds.
extern const int kLaneBuildCount;

/// The build the program takes on the processor running it.
const LaneBuild* chosen_lane_build();

/// Runs nldl and nldh at `count` points side by side and stores how each
/// run ended in low[i] and high[i], bit for bit as run_nldl and run_nldh
/// give it, with `build`, or with the program's choice if it is null.
/// Returns false, running nothing, if `count` is not 0 to kGridPoints.
bool spike_runs(int count, const GridPoint* points, SpikeRun* low,
                SpikeRun* high, const LaneBuild* build = nullptr);

/// The build with instructions any processor of the target has.
LaneRuns portable_lane_runs;

// The builds for other instruction sets, one for each entry of
// CMakeLists.txt's list of lane builds (generated into lane_builds.inc).
#define QUORVELIN_LANE_BUILD(name, check, entry) LaneRuns entry;
#include "lane_builds.inc"
#undef QUORVELIN_LANE_BUILD

#endif  // QUORVELIN_MODELS_SPIKE_LANES_H_

// The builds of the side-by-side spike runs, and what they share.
#ifndef QUORVELIN_MODELS_SPIKE_LANES_H_
#define QUORVELIN_MODELS_SPIKE_LANES_H_

#include "models.h"

/// One integration to run: the point and its step.
struct SpikeJob {
  double alpha, beta, h;
};

/// Runs nldl and nldh for every job, taking the jobs in `order`, and stores
/// how the runs of job i ended at low[i] and high[i]. One per build.
using LaneRuns = void(const SpikeJob* jobs, const int* order, int count,
                      SpikeRun* low, SpikeRun* high);

/// The build with instructions any processor of the target has.
LaneRuns portable_lane_runs;
/// The build with AVX instructions (x86).
LaneRuns avx_lane_runs;
/// The build with AVX-512 instructions (x86).
LaneRuns avx512_lane_runs;

#endif  // QUORVELIN_MODELS_SPIKE_LANES_H_

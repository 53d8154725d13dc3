// The builds of the side-by-side spike runs, and what they share.
#ifndef QUORVELIN_MODELS_SPIKE_LANES_H_
#define QUORVELIN_MODELS_SPIKE_LANES_H_

#include "models.h"

/// One integration to run: the point and its step.
struct SpikeJob {
  double alpha, beta, h;
};

/// Runs nldl and nldh for every job, taking the jobs in `order`, with
/// instructions any processor of the target has. Stores how the runs of
/// job i ended at low[i] and high[i].
void portable_lane_runs(const SpikeJob* jobs, const int* order, int count,
                        SpikeRun* low, SpikeRun* high);

/// The same with AVX instructions, for processors that have them.
void avx_lane_runs(const SpikeJob* jobs, const int* order, int count,
                   SpikeRun* low, SpikeRun* high);

#endif  // QUORVELIN_MODELS_SPIKE_LANES_H_

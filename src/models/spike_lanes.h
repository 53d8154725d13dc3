// The builds of the side-by-side spike runs, and what they share.
#ifndef QUORVELIN_MODELS_SPIKE_LANES_H_
#define QUORVELIN_MODELS_SPIKE_LANES_H_

/// One integration to run: the point and its step.
struct SpikeJob {
  double alpha, beta, h;
};

/// Runs nldl and nldh for every job, taking the jobs in `order`, with
/// instructions any processor of the target has. Stores the extremum of
/// job i at peaks[i] and valleys[i]; returns false if any run failed.
bool portable_lane_runs(const SpikeJob* jobs, const int* order, int count,
                        double* peaks, double* valleys);

/// The same with AVX instructions, for processors that have them.
bool avx_lane_runs(const SpikeJob* jobs, const int* order, int count,
                   double* peaks, double* valleys);

#endif  // QUORVELIN_MODELS_SPIKE_LANES_H_

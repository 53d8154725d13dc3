// Many spike integrations side by side, in the lanes of a vector.
//
// One integration is a chain of dependent operations with ten divisions a
// step, so a single run mostly waits on latency. A pool advances many
// independent integrations of one case together, one per lane, and two
// pools (driven low and driven high) run interleaved: the processor
// overlaps the chains. Each lane performs exactly the operations of the
// single-call integrator, in the same order and grouping, through the same
// templates of spike_kernel.h, and vector arithmetic is IEEE per lane, so
// every result is bit-identical to nldl and nldh.
//
// This header is compiled into each build of the lanes with that build's
// instruction set. Everything here has internal linkage and it includes no
// library header, so no out-of-line copy is ever shared between builds.
#ifndef QUORVELIN_MODELS_SPIKE_POOL_H_
#define QUORVELIN_MODELS_SPIKE_POOL_H_

#include "spike_kernel.h"
#include "spike_lanes.h"

namespace {

/// A vector of kLanes doubles, and one of kLanes ints. Without SIMD hardware
/// for them the compiler lowers the arithmetic to scalar operations, which
/// are just as exact.
template <int kLanes>
struct LaneVector {
  typedef double type __attribute__((vector_size(kLanes * sizeof(double))));
  typedef int counts __attribute__((vector_size(kLanes * sizeof(int))));
};

/// kLanes integrations of Case in flight, fed from a list of jobs.
template <class Case, int kLanes>
class Pool {
 public:
  Pool(const SpikeJob* jobs, const int* order, int count, SpikeRun* results)
      : jobs_(jobs), order_(order), count_(count), results_(results) {
    for (int lane = 0; lane < kLanes; ++lane) {
      job_[lane] = -1;
      load(lane);
    }
  }

  bool busy() const { return active_ > 0; }

  /// One Runge-Kutta step in every lane; finished lanes take the next job.
  /// A lane stops by the single call's own rules, spike::out_of_steps and
  /// Case::turned, checked in the same order.
  void step() {
    auto deriv = [this](Vec x, Vec y, Vec* dx, Vec* dy) {
      spike::increments<Case>(system_, x, y, dx, dy);
    };
    Vec next_x, next_y;
    spike::rk4_step(deriv, x_, y_, &next_x, &next_y);
    y_ = next_y;
    steps_ += 1;
    const auto turned = Case::turned(x_, next_x);
    const auto used_up = spike::out_of_steps(steps_, limit_);
    bool any_stops = false;
    for (int lane = 0; lane < kLanes; ++lane) {
      any_stops |= (turned[lane] != 0) | (used_up[lane] != 0);
    }
    if (!any_stops) {
      x_ = next_x;  // the common case: every lane goes on
      return;
    }
    for (int lane = 0; lane < kLanes; ++lane) {
      if (job_[lane] < 0) continue;
      if (turned[lane]) {
        finish(lane, SpikeRun{true, x_[lane], steps_[lane]});
      } else if (used_up[lane]) {
        finish(lane, SpikeRun{false, next_x[lane], steps_[lane]});
      } else {
        x_[lane] = next_x[lane];
      }
    }
  }

 private:
  typedef typename LaneVector<kLanes>::type Vec;
  typedef typename LaneVector<kLanes>::counts Counts;

  void finish(int lane, const SpikeRun& run) {
    results_[job_[lane]] = run;
    job_[lane] = -1;
    --active_;
    load(lane);
  }

  /// Puts the next job into the free `lane`, or leaves the lane idle on
  /// harmless values once the jobs are used up.
  void load(int lane) {
    while (next_ < count_) {
      const int index = order_[next_++];
      const SpikeJob& job = jobs_[index];
      const int limit = spike::step_limit(job.h);
      if (spike::out_of_steps(0, limit)) {  // not one step may be taken
        results_[index] = SpikeRun{false, Case::kStartX, 0};
        continue;
      }
      job_[lane] = index;
      ++active_;
      set_lane(lane, spike::make_system<Case>(job.alpha, job.beta, job.h), limit);
      return;
    }
    // A zero step leaves x as it is, so an idle lane never turns, and a
    // limit of -1 is never reached.
    set_lane(lane, spike::System<double>{0.5, 1.0, 1.0, 0.0}, -1);
  }

  void set_lane(int lane, const spike::System<double>& sys, int limit) {
    system_.alpha[lane] = sys.alpha;
    system_.d1[lane] = sys.d1;
    system_.d2[lane] = sys.d2;
    system_.s[lane] = sys.s;
    x_[lane] = Case::kStartX;
    y_[lane] = Case::kStartY;
    steps_[lane] = 0;
    limit_[lane] = limit;
  }

  const SpikeJob* jobs_;
  const int* order_;
  int count_;
  SpikeRun* results_;
  int next_ = 0;
  int active_ = 0;
  spike::System<Vec> system_{};
  Vec x_{}, y_{};
  Counts steps_{};  // steps each lane's run has taken
  Counts limit_{};  // each lane's step limit
  int job_[kLanes];
};

/// Runs every job in a driven-low and a driven-high pool, stepped in turn,
/// and stores how each run ended through `low` and `high`.
template <int kLowLanes, int kHighLanes>
void run_pools(const SpikeJob* jobs, const int* order, int count,
               SpikeRun* low,    // NOLINT(readability-non-const-parameter)
               SpikeRun* high) { // NOLINT(readability-non-const-parameter)
  Pool<spike::DrivenLow, kLowLanes> low_pool(jobs, order, count, low);
  Pool<spike::DrivenHigh, kHighLanes> high_pool(jobs, order, count, high);
  while (low_pool.busy() || high_pool.busy()) {
    if (low_pool.busy()) low_pool.step();
    if (high_pool.busy()) high_pool.step();
  }
}

}  // namespace

#endif  // QUORVELIN_MODELS_SPIKE_POOL_H_

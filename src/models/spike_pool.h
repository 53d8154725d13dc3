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

/// A vector of kLanes doubles. Without SIMD hardware for it the compiler
/// lowers the arithmetic to scalar operations, which are just as exact.
template <int kLanes>
struct LaneVector {
  typedef double type __attribute__((vector_size(kLanes * sizeof(double))));
};

/// kLanes integrations of Case in flight, fed from a list of jobs.
template <class Case, int kLanes>
class Pool {
 public:
  Pool(const SpikeJob* jobs, const int* order, int count, double* results)
      : jobs_(jobs), order_(order), count_(count), results_(results) {
    for (int lane = 0; lane < kLanes; ++lane) {
      job_[lane] = -1;
      load(lane);
    }
    next_deadline_ = earliest_deadline();
  }

  bool busy() const { return active_ > 0; }
  bool failed() const { return failed_; }

  /// One Runge-Kutta step in every lane; finished lanes take the next job.
  void step() {
    auto deriv = [this](Vec x, Vec y, Vec* dx, Vec* dy) {
      spike::increments<Case>(system_, x, y, dx, dy);
    };
    Vec next_x, next_y;
    spike::rk4_step(deriv, x_, y_, &next_x, &next_y);
    y_ = next_y;
    ++clock_;
    const auto turned = Case::turned(x_, next_x);
    bool any_turned = false;
    for (int lane = 0; lane < kLanes; ++lane) any_turned |= turned[lane] != 0;
    if (!any_turned && clock_ < next_deadline_) {
      x_ = next_x;  // the common case: every lane goes on
      return;
    }
    for (int lane = 0; lane < kLanes; ++lane) {
      if (job_[lane] < 0) continue;
      if (turned[lane]) {
        results_[job_[lane]] = x_[lane];
        load(lane);
      } else if (clock_ == deadline_[lane]) {
        failed_ = true;  // the step limit is used up
        load(lane);
      } else {
        x_[lane] = next_x[lane];
      }
    }
    next_deadline_ = earliest_deadline();
  }

 private:
  typedef typename LaneVector<kLanes>::type Vec;

  /// Puts the next job into `lane`, or leaves the lane idle on harmless
  /// values once the jobs are used up.
  void load(int lane) {
    for (;;) {
      if (job_[lane] >= 0) --active_;
      job_[lane] = -1;
      if (next_ == count_) {
        // A zero step leaves x as it is, so an idle lane never turns.
        set_lane(lane, spike::System<double>{0.5, 1.0, 1.0, 0.0});
        deadline_[lane] = kNever;
        return;
      }
      const int index = order_[next_++];
      const SpikeJob& job = jobs_[index];
      const int limit = spike::step_limit(job.h);
      if (limit <= 0) {  // not one step may be taken
        failed_ = true;
        continue;
      }
      job_[lane] = index;
      deadline_[lane] = clock_ + limit;
      ++active_;
      set_lane(lane, spike::make_system<Case>(job.alpha, job.beta, job.h));
      return;
    }
  }

  void set_lane(int lane, const spike::System<double>& sys) {
    system_.alpha[lane] = sys.alpha;
    system_.d1[lane] = sys.d1;
    system_.d2[lane] = sys.d2;
    system_.s[lane] = sys.s;
    x_[lane] = Case::kStartX;
    y_[lane] = Case::kStartY;
  }

  long long earliest_deadline() const {
    long long earliest = deadline_[0];
    for (int lane = 1; lane < kLanes; ++lane) {
      if (deadline_[lane] < earliest) earliest = deadline_[lane];
    }
    return earliest;
  }

  const SpikeJob* jobs_;
  const int* order_;
  int count_;
  double* results_;
  int next_ = 0;
  int active_ = 0;
  bool failed_ = false;
  spike::System<Vec> system_{};
  Vec x_{}, y_{};
  static constexpr long long kNever = 1LL << 62;
  long long clock_ = 0;  // steps taken by the pool
  long long deadline_[kLanes] = {};  // clock at which a lane's limit is up
  long long next_deadline_ = 0;
  int job_[kLanes];
};

/// Runs every job in a driven-low and a driven-high pool, stepped in turn,
/// and stores the results through `peaks` and `valleys`.
template <int kLowLanes, int kHighLanes>
bool run_pools(const SpikeJob* jobs, const int* order, int count,
               double* peaks,     // NOLINT(readability-non-const-parameter)
               double* valleys) { // NOLINT(readability-non-const-parameter)
  Pool<spike::DrivenLow, kLowLanes> low(jobs, order, count, peaks);
  Pool<spike::DrivenHigh, kHighLanes> high(jobs, order, count, valleys);
  while (low.busy() || high.busy()) {
    if (low.busy()) low.step();
    if (high.busy()) high.step();
  }
  return !low.failed() && !high.failed();
}

}  // namespace

#endif  // QUORVELIN_MODELS_SPIKE_POOL_H_

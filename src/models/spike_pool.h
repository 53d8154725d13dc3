// Many spike integrations side by side, in the lanes of vectors.
//
// One integration is a chain of dependent operations with ten divisions a
// step, so a single run mostly waits on latency, and the divider sits idle
// in between. A pool steps many independent integrations of one case
// together, one per lane. Why the layout is fast:
//  - The lanes form an array of native vectors ("chunks"), and each
//    operation is emitted for all chunks back to back, so the chains are
//    staggered only by issue order and the processor finds the next
//    independent division close by; chains stepped one after another
//    instead fill its window with one chain's waiting operations.
//  - The state stays in registers while no lane stops; the inner loop is
//    left only when a lane turns or uses up its steps.
//  - Running lanes are kept at the front, and only as many chunks are
//    stepped as they fill: the last long runs are not slowed by idle lanes.
//  - The driven-high runs, the longest among them, step in the first
//    chunks and come first in every operation, so their divisions wait
//    least; the driven-low runs step beside them in the chunks that the
//    last driven-high runs leave free.
// Why it stays exact: each lane performs exactly the operations of the
// single-call integrator, in the same order and grouping, through the same
// templates of spike_kernel.h; vector arithmetic is IEEE per lane; and a
// lane stops by the single call's own rules, Case::turned and
// spike::out_of_steps. Moving a lane's state between slots copies doubles.
//
// This header is compiled into each build of the lanes with that build's
// instruction set. Everything here has internal linkage and it includes no
// library header, so no out-of-line copy is ever shared between builds.
#ifndef QUORVELIN_MODELS_SPIKE_POOL_H_
#define QUORVELIN_MODELS_SPIKE_POOL_H_

#include "spike_kernel.h"
#include "spike_lanes.h"

// The inner loops are inlined whole: the kernel's templates called out of
// line would pass the lanes through memory at every stage. gcc's builds
// with the address sanitizer, which need no speed, keep the calls: their
// instrumented code, inlined whole, took minutes to compile.
#ifdef __SANITIZE_ADDRESS__
#define QUORVELIN_INLINE_WHOLE
#else
#define QUORVELIN_INLINE_WHOLE __attribute__((flatten))
#endif

namespace {

/// A vector of kWidth doubles. Without SIMD hardware for it the compiler
/// lowers the arithmetic to narrower or scalar operations, just as exact.
template <int kWidth>
struct LaneVector {
  typedef double type __attribute__((vector_size(kWidth * sizeof(double))));
};

/// kChunks native vectors of kWidth lanes each, one integration per lane.
/// Each operation is applied to every chunk in turn, so the chunks' chains
/// are emitted back to back; a double stands for the same value in every
/// lane.
template <int kWidth, int kChunks>
struct Lanes {
  typedef typename LaneVector<kWidth>::type Native;
  Native chunk[kChunks];

  Lanes() = default;
  // Implicit, so that the kernel's constants combine with lanes as they do
  // with one double. Set lane by lane: adding to a zero vector would turn
  // -0.0 into +0.0.
  // cppcheck-suppress noExplicitConstructor
  Lanes(double value) {
    for (Native& c : chunk) {
      for (int lane = 0; lane < kWidth; ++lane) c[lane] = value;
    }
  }

  template <class Op>
  static Lanes each(const Lanes& a, const Lanes& b, Op op) {
    Lanes result;
    for (int i = 0; i < kChunks; ++i) result.chunk[i] = op(a.chunk[i], b.chunk[i]);
    return result;
  }
  friend Lanes operator+(const Lanes& a, const Lanes& b) {
    return each(a, b, [](Native p, Native q) { return p + q; });
  }
  friend Lanes operator-(const Lanes& a, const Lanes& b) {
    return each(a, b, [](Native p, Native q) { return p - q; });
  }
  friend Lanes operator*(const Lanes& a, const Lanes& b) {
    return each(a, b, [](Native p, Native q) { return p * q; });
  }
  friend Lanes operator/(const Lanes& a, const Lanes& b) {
    return each(a, b, [](Native p, Native q) { return p / q; });
  }
};

/// Copies `from` into `to` one native vector at a time. gcc compiled the
/// copy of a whole two-chunk value as one load over two narrower stores,
/// which the processor cannot forward: a stall in every step.
template <int kWidth, int kChunks>
void copy_lanes(Lanes<kWidth, kChunks>& to, const Lanes<kWidth, kChunks>& from) {
  for (int i = 0; i < kChunks; ++i) to.chunk[i] = from.chunk[i];
}

/// Whether Case::turned holds in any lane between x and next_x.
template <class Case, int kWidth, int kChunks>
bool any_turned(const Lanes<kWidth, kChunks>& x,
                const Lanes<kWidth, kChunks>& next_x) {
  auto turned = Case::turned(x.chunk[0], next_x.chunk[0]);
  for (int i = 1; i < kChunks; ++i) turned |= Case::turned(x.chunk[i], next_x.chunk[i]);
  long long lanes[kWidth];
  __builtin_memcpy(lanes, &turned, sizeof lanes);
  long long any = 0;
  for (int lane = 0; lane < kWidth; ++lane) any |= lanes[lane];
  return any != 0;
}

/// The lanes of one pool while they step: kChunks native vectors of kWidth
/// lanes, held in registers.
template <class Case, int kWidth, int kChunks>
struct Stepping {
  typedef Lanes<kWidth, kChunks> Vec;
  spike::System<Vec> system;
  Vec x, y, next_x, next_y;

  /// One Runge-Kutta step of every lane, to (next_x, y).
  void step() {
    auto deriv = [this](Vec at_x, Vec at_y, Vec* dx, Vec* dy) {
      spike::increments<Case>(system, at_x, at_y, dx, dy);
    };
    spike::rk4_step(deriv, x, y, &next_x, &next_y);
    copy_lanes(y, next_y);
  }
  /// Whether a lane turned in the last step.
  bool turned() const { return any_turned<Case>(x, next_x); }
  /// Moves x on to its value after the last step.
  void accept() { copy_lanes(x, next_x); }
};

/// A pool given no chunk: nothing steps.
template <class Case, int kWidth>
struct Stepping<Case, kWidth, 0> {
  void step() {}
  bool turned() const { return false; }
  void accept() {}
};

/// Up to kWidth * kMaxChunks integrations of Case in flight, fed from a
/// list of jobs; no more lanes run than the pool is allowed, and what it is
/// allowed never shrinks below the lanes running.
template <class Case, int kWidth, int kMaxChunks>
class Pool {
 public:
  static constexpr int kSlots = kWidth * kMaxChunks;

  Pool(const SpikeJob* jobs, const int* order, int count, SpikeRun* results)
      : jobs_(jobs), order_(order), count_(count), results_(results) {
    for (int slot = 0; slot < kSlots; ++slot) set_idle(slot);
  }

  bool busy() const { return active_ > 0; }

  /// The native vectors the running lanes fill.
  int chunks() const { return (active_ + kWidth - 1) / kWidth; }

  /// Lets the pool run up to `lanes` lanes, loading jobs into them.
  void allow(int lanes) {
    allowed_ = lanes;
    refill();
  }

  /// The most steps every running lane can take before one of them may
  /// use up its limit; at least 1, since a lane at its limit has stopped.
  /// Without running lanes, more than any run may take.
  int budget() const {
    int budget = 2147483647;
    for (int slot = 0; slot < active_; ++slot) {
      if (limit_[slot] - steps_[slot] < budget) budget = limit_[slot] - steps_[slot];
    }
    return budget;
  }

  /// The first kChunks native vectors of lanes, ready to step.
  template <int kChunks>
  Stepping<Case, kWidth, kChunks> start() const {
    Stepping<Case, kWidth, kChunks> lanes;
    if constexpr (kChunks > 0) {
      constexpr int kSize = sizeof lanes.x;
      __builtin_memcpy(&lanes.system.alpha, alpha_, kSize);
      __builtin_memcpy(&lanes.system.d1, d1_, kSize);
      __builtin_memcpy(&lanes.system.d2, d2_, kSize);
      __builtin_memcpy(&lanes.system.s, s_, kSize);
      __builtin_memcpy(&lanes.x, x_, kSize);
      __builtin_memcpy(&lanes.y, y_, kSize);
    }
    return lanes;
  }

  /// Takes back the lanes after `taken` steps, the last of them not yet
  /// accepted, stores the finished runs and refills or compacts the lanes.
  template <int kChunks>
  void stop(const Stepping<Case, kWidth, kChunks>& lanes, int taken) {
    if constexpr (kChunks > 0) {
      double after[kChunks * kWidth];
      constexpr int kSize = sizeof lanes.x;
      __builtin_memcpy(x_, &lanes.x, kSize);
      __builtin_memcpy(y_, &lanes.y, kSize);
      __builtin_memcpy(after, &lanes.next_x, kSize);
      for (int slot = 0; slot < active_; ++slot) {
        steps_[slot] += taken;
        if (Case::turned(x_[slot], after[slot])) {
          finish(slot, SpikeRun{true, x_[slot], steps_[slot]});
        } else if (spike::out_of_steps(steps_[slot], limit_[slot])) {
          finish(slot, SpikeRun{false, after[slot], steps_[slot]});
        } else {
          x_[slot] = after[slot];
        }
      }
      refill();
    }
  }

 private:
  void finish(int slot, const SpikeRun& run) {
    results_[job_[slot]] = run;
    job_[slot] = -1;
  }

  /// Loads jobs into free slots up to the allowance, and gives every
  /// finished slot the next job; once the jobs are used up, moves the last
  /// running lane into it, so the running lanes stay first.
  void refill() {
    while (active_ < allowed_ && load_next(active_)) ++active_;
    int slot = 0;
    while (slot < active_) {
      if (job_[slot] >= 0 || load_next(slot)) {
        ++slot;
        continue;
      }
      --active_;
      if (slot < active_) {
        move(active_, slot);
      } else {
        set_idle(slot);  // or its finished run would go on turning
      }
    }
  }

  /// Puts the next job that may take a step into `slot`; false if none is
  /// left. A job allowed no step at all fails at once, as in the single call.
  bool load_next(int slot) {
    while (next_ < count_) {
      const int index = order_[next_++];
      const SpikeJob& job = jobs_[index];
      const int limit = spike::step_limit(job.h);
      if (spike::out_of_steps(0, limit)) {
        results_[index] = SpikeRun{false, Case::kStartX, 0};
        continue;
      }
      const auto system = spike::make_system<Case>(job.alpha, job.beta, job.h);
      alpha_[slot] = system.alpha;
      d1_[slot] = system.d1;
      d2_[slot] = system.d2;
      s_[slot] = system.s;
      x_[slot] = Case::kStartX;
      y_[slot] = Case::kStartY;
      steps_[slot] = 0;
      limit_[slot] = limit;
      job_[slot] = index;
      return true;
    }
    return false;
  }

  void move(int from, int to) {
    alpha_[to] = alpha_[from];
    d1_[to] = d1_[from];
    d2_[to] = d2_[from];
    s_[to] = s_[from];
    x_[to] = x_[from];
    y_[to] = y_[from];
    steps_[to] = steps_[from];
    limit_[to] = limit_[from];
    job_[to] = job_[from];
    set_idle(from);
  }

  /// Harmless values for a lane that runs no job: a zero step leaves x as
  /// it is, so the lane never turns and nothing in it overflows.
  void set_idle(int slot) {
    alpha_[slot] = 0.5;
    d1_[slot] = 1.0;
    d2_[slot] = 1.0;
    s_[slot] = 0.0;
    x_[slot] = Case::kStartX;
    y_[slot] = Case::kStartY;
    steps_[slot] = 0;
    limit_[slot] = 0;
    job_[slot] = -1;
  }

  const SpikeJob* jobs_;
  const int* order_;
  int count_;
  SpikeRun* results_;
  int next_ = 0;    // the next entry of order_ to load
  int active_ = 0;  // running lanes, in slots 0 to active_ - 1
  int allowed_ = 0;  // the most lanes the pool may run
  // One entry per slot; vectors are loaded from the front of each array.
  alignas(64) double alpha_[kSlots];
  alignas(64) double d1_[kSlots];
  alignas(64) double d2_[kSlots];
  alignas(64) double s_[kSlots];
  alignas(64) double x_[kSlots];
  alignas(64) double y_[kSlots];
  int steps_[kSlots];  // steps each lane's run has taken
  int limit_[kSlots];  // each lane's step limit
  int job_[kSlots];    // the job each lane runs, or -1
};

/// Steps kHigh chunks of `high` and kLow chunks of `low` together until a
/// lane of either stops, then hands the lanes back.
template <int kHigh, int kLow, class HighPool, class LowPool>
QUORVELIN_INLINE_WHOLE void step_together(HighPool& high, LowPool& low) {
  if constexpr (kHigh + kLow == 0) return;  // never called: nothing runs
  auto high_lanes = high.template start<kHigh>();
  auto low_lanes = low.template start<kLow>();
  const int high_budget = high.budget(), low_budget = low.budget();
  const int budget = high_budget < low_budget ? high_budget : low_budget;
  int taken = 0;
  for (;;) {
    high_lanes.step();
    low_lanes.step();
    ++taken;
    if (high_lanes.turned() || low_lanes.turned() || taken == budget) break;
    high_lanes.accept();
    low_lanes.accept();
  }
  high.stop(high_lanes, taken);
  low.stop(low_lanes, taken);
}

/// Steps the chunks the low pool fills, kLow of them at most.
template <int kHigh, int kLow, class HighPool, class LowPool>
void step_low_chunks(HighPool& high, LowPool& low) {
  if constexpr (kLow > 0) {
    if (low.chunks() < kLow) return step_low_chunks<kHigh, kLow - 1>(high, low);
  }
  step_together<kHigh, kLow>(high, low);
}

/// Steps the chunks each pool fills, kHigh of the high pool at most and of
/// the low pool what is left of kMaxChunks.
template <int kHigh, int kMaxChunks, class HighPool, class LowPool>
void step_chunks(HighPool& high, LowPool& low) {
  if constexpr (kHigh > 0) {
    if (high.chunks() < kHigh) {
      return step_chunks<kHigh - 1, kMaxChunks>(high, low);
    }
  }
  step_low_chunks<kHigh, kMaxChunks - kHigh>(high, low);
}

/// Runs every job in a driven-high and a driven-low pool of native vectors
/// of kWidth lanes, kMaxChunks vectors in all, and stores how each run
/// ended through `low` and `high`. The driven-high pool takes the chunks
/// its lanes fill, the driven-low one those left; as the driven-high pool
/// never grows once it has started, the driven-low one never shrinks.
template <int kWidth, int kMaxChunks>
void run_pools(const SpikeJob* jobs, const int* order, int count,
               SpikeRun* low,    // NOLINT(readability-non-const-parameter)
               SpikeRun* high) { // NOLINT(readability-non-const-parameter)
  Pool<spike::DrivenHigh, kWidth, kMaxChunks> high_pool(jobs, order, count, high);
  Pool<spike::DrivenLow, kWidth, kMaxChunks> low_pool(jobs, order, count, low);
  high_pool.allow(kWidth * kMaxChunks);
  for (;;) {
    low_pool.allow(kWidth * (kMaxChunks - high_pool.chunks()));
    if (!high_pool.busy() && !low_pool.busy()) break;
    step_chunks<kMaxChunks, kMaxChunks>(high_pool, low_pool);
  }
}

}  // namespace

#endif  // QUORVELIN_MODELS_SPIKE_POOL_H_

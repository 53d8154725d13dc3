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
//  - Jobs come longest first, so that no long run is left alone at the end.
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

#include "models.h"
#include "spike_kernel.h"

// The inner loops are inlined whole: the kernel's templates called out of
// line would pass the lanes through memory at every stage. gcc's builds
// with the address sanitizer, which need no speed, keep the calls: their
// instrumented code, inlined whole, took minutes to compile.
#ifdef __SANITIZE_ADDRESS__
#define QUORVELIN_INLINE_WHOLE
#else
#define QUORVELIN_INLINE_WHOLE __attribute__((flatten))
#endif

// Checks of the pools' invariants, in builds with assertions (Debug and the
// sanitizer builds) and wherever QUORVELIN_LANE_CHECKS is defined before
// this header, as the pools' own test does; Release builds compile them to
// nothing. No library header may come in here, so a failed check traps.
#if defined(NDEBUG) && !defined(QUORVELIN_LANE_CHECKS)
#define QUORVELIN_LANE_CHECK(condition) static_cast<void>(0)
#else
#define QUORVELIN_LANE_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : __builtin_trap())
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

/// Up to kWidth * kMaxChunks integrations of Case in flight, fed from a
/// list of jobs. The running lanes always fill the slots from the front.
template <class Case, int kWidth, int kMaxChunks>
class Pool {
 public:
  static constexpr int kSlots = kWidth * kMaxChunks;

  /// Loads the first jobs, in `order`, into every slot it can fill.
  Pool(const GridPoint* jobs, const int* order, int count, SpikeRun* results)
      : jobs_(jobs), order_(order), count_(count), results_(results) {
    for (int slot = 0; slot < kSlots; ++slot) put(slot, kIdle);
    refill();
  }

  bool busy() const { return active_ > 0; }

  /// The native vectors the running lanes fill.
  int chunks() const { return (active_ + kWidth - 1) / kWidth; }

  /// The most steps every running lane can take before one of them may
  /// use up its limit; at least 1, since a lane at its limit has stopped.
  int budget() const {
    int budget = 2147483647;
    for (int slot = 0; slot < active_; ++slot) {
      if (limit_[slot] - steps_[slot] < budget) budget = limit_[slot] - steps_[slot];
    }
    QUORVELIN_LANE_CHECK(budget >= 1);
    return budget;
  }

  /// The first kChunks native vectors of lanes, ready to step; they must
  /// hold every running lane.
  template <int kChunks>
  Stepping<Case, kWidth, kChunks> start() const {
    QUORVELIN_LANE_CHECK(chunks() <= kChunks && kChunks <= kMaxChunks);
    Stepping<Case, kWidth, kChunks> lanes;
    constexpr int kSize = sizeof lanes.x;
    __builtin_memcpy(&lanes.system.alpha, alpha_, kSize);
    __builtin_memcpy(&lanes.system.d1, d1_, kSize);
    __builtin_memcpy(&lanes.system.d2, d2_, kSize);
    __builtin_memcpy(&lanes.system.s, s_, kSize);
    __builtin_memcpy(&lanes.x, x_, kSize);
    __builtin_memcpy(&lanes.y, y_, kSize);
    return lanes;
  }

  /// Takes back the lanes after `taken` steps, the last of them not yet
  /// accepted, stores the finished runs and refills or compacts the lanes.
  template <int kChunks>
  void stop(const Stepping<Case, kWidth, kChunks>& lanes, int taken) {
    double after[kChunks * kWidth];
    constexpr int kSize = sizeof lanes.x;
    __builtin_memcpy(x_, &lanes.x, kSize);
    __builtin_memcpy(y_, &lanes.y, kSize);
    __builtin_memcpy(after, &lanes.next_x, kSize);
    for (int slot = 0; slot < active_; ++slot) {
      steps_[slot] += taken;
      if (Case::turned(x_[slot], after[slot])) {
        finish(slot, SpikeRun{x_[slot], steps_[slot], true});
      } else if (spike::out_of_steps(steps_[slot], limit_[slot])) {
        finish(slot, SpikeRun{after[slot], steps_[slot], false});
      } else {
        x_[slot] = after[slot];
      }
    }
    refill();
  }

 private:
  /// Everything a slot holds: its lane's system and state, and its run.
  struct Slot {
    double alpha, d1, d2, s, x, y;
    int steps;  ///< steps the run has taken
    int limit;  ///< the run's step limit
    int job;    ///< the job the lane runs, or -1
  };

  /// Harmless values for a lane that runs no job: a zero step leaves x as
  /// it is, so the lane never turns and nothing in it overflows.
  static constexpr Slot kIdle = {0.5, 1.0, 1.0, 0.0, Case::kStartX, Case::kStartY, 0, 0, -1};

  Slot at(int slot) const {
    return {alpha_[slot], d1_[slot], d2_[slot], s_[slot], x_[slot],
            y_[slot],     steps_[slot], limit_[slot], job_[slot]};
  }

  void put(int slot, const Slot& value) {
    alpha_[slot] = value.alpha;
    d1_[slot] = value.d1;
    d2_[slot] = value.d2;
    s_[slot] = value.s;
    x_[slot] = value.x;
    y_[slot] = value.y;
    steps_[slot] = value.steps;
    limit_[slot] = value.limit;
    job_[slot] = value.job;
  }

  void finish(int slot, const SpikeRun& run) {
    results_[job_[slot]] = run;
    job_[slot] = -1;
  }

  /// Loads jobs into free slots, and gives every finished slot the next
  /// job; once the jobs are used up, moves the last running lane into it,
  /// so that the running lanes stay first.
  void refill() {
    while (active_ < kSlots && load_next(active_)) ++active_;
    int slot = 0;
    while (slot < active_) {
      if (job_[slot] >= 0 || load_next(slot)) {
        ++slot;
        continue;
      }
      --active_;
      put(slot, at(active_));
      put(active_, kIdle);  // or a finished run would go on turning
    }
    for (int lane = 0; lane < kSlots; ++lane) {
      QUORVELIN_LANE_CHECK((job_[lane] >= 0) == (lane < active_));
    }
  }

  /// Puts the next job that may take a step into `slot`; false if none is
  /// left. A job allowed no step at all fails at once, as in the single call.
  bool load_next(int slot) {
    while (next_ < count_) {
      const int index = order_[next_++];
      const GridPoint& job = jobs_[index];
      const int limit = spike::step_limit(job.h);
      if (spike::out_of_steps(0, limit)) {
        results_[index] = SpikeRun{Case::kStartX, 0, false};
        continue;
      }
      const auto system = spike::make_system<Case>(job.alpha, job.beta, job.h);
      put(slot, {system.alpha, system.d1, system.d2, system.s, Case::kStartX, Case::kStartY,
                 0, limit, index});
      return true;
    }
    return false;
  }

  const GridPoint* jobs_;
  const int* order_;
  int count_;
  SpikeRun* results_;
  int next_ = 0;    // the next entry of order_ to load
  int active_ = 0;  // running lanes, in slots 0 to active_ - 1
  // One entry per slot; vectors are loaded from the front of each array.
  alignas(64) double alpha_[kSlots];
  alignas(64) double d1_[kSlots];
  alignas(64) double d2_[kSlots];
  alignas(64) double s_[kSlots];
  alignas(64) double x_[kSlots];
  alignas(64) double y_[kSlots];
  int steps_[kSlots];
  int limit_[kSlots];
  int job_[kSlots];
};

/// Steps the kChunks native vectors of the pool's running lanes until one
/// of them stops, then hands the lanes back.
template <int kChunks, class Pool>
QUORVELIN_INLINE_WHOLE void step_lanes(Pool& pool) {
  auto lanes = pool.template start<kChunks>();
  const int budget = pool.budget();
  int taken = 0;
  for (;;) {
    lanes.step();
    ++taken;
    if (lanes.turned() || taken == budget) break;
    lanes.accept();
  }
  pool.stop(lanes, taken);
}

/// Steps as many native vectors as the running lanes fill, kChunks at most.
template <int kChunks, class Pool>
void step_pool(Pool& pool) {
  if constexpr (kChunks > 1) {
    if (pool.chunks() < kChunks) return step_pool<kChunks - 1>(pool);
  }
  step_lanes<kChunks>(pool);
}

/// Runs every job of Case in a pool of kMaxChunks native vectors of kWidth
/// lanes and stores how each run ended through `results`.
template <class Case, int kWidth, int kMaxChunks>
void run_pool(const GridPoint* points, const int* order, int count,
              SpikeRun* results) {  // NOLINT(readability-non-const-parameter)
  Pool<Case, kWidth, kMaxChunks> pool(points, order, count, results);
  while (pool.busy()) step_pool<kMaxChunks>(pool);
}

/// Runs every point driven high and then driven low, and stores how each
/// run ended through `high` and `low`.
template <int kWidth, int kMaxChunks>
void run_pools(const GridPoint* points, const int* order, int count,
               SpikeRun* low, SpikeRun* high) {
  run_pool<spike::DrivenHigh, kWidth, kMaxChunks>(points, order, count, high);
  run_pool<spike::DrivenLow, kWidth, kMaxChunks>(points, order, count, low);
}

}  // namespace

#endif  // QUORVELIN_MODELS_SPIKE_POOL_H_

// The arithmetic of the non-linear spike integrators, written once and
// shared by the single-call integrators and the table fill.
//
// Every function is a template over the number type T so that the same
// sequence of IEEE operations can run on one double or on several
// independent integrations side by side. Each line is one rounded
// operation in the grouping shown; the build keeps the compiler from
// contracting them into fused multiply-adds.
#ifndef QUORVELIN_MODELS_SPIKE_KERNEL_H_
#define QUORVELIN_MODELS_SPIKE_KERNEL_H_

namespace spike {
// Internal to each file that includes it: the lanes are compiled more than
// once, for different instruction sets, and no build may pick up another
// build's out-of-line copy of a kernel function.
namespace {

/// The nmos driven low / pmos driven high case: x rises from 0 to a peak.
struct DrivenLow {
  static constexpr const char* kName = "nldl";
  static constexpr double kStartX = 0.0;
  static constexpr double kStartY = 1.0;

  /// g(v) = 2v - v^2, grouped as (v + v) - (v * v).
  template <class T>
  static T term(T v) {
    return (v + v) - (v * v);
  }
  /// The step as it enters the increments.
  template <class T>
  static T signed_step(T h) {
    return h;
  }
  /// Whether x turned back between two steps: it fell. Strict, so equal
  /// values and NaNs do not stop a run.
  template <class T>
  static auto turned(T x, T next_x) {
    return x > next_x;
  }
};

/// The nmos driven high / pmos driven low case: x falls from 1 to a valley.
struct DrivenHigh {
  static constexpr const char* kName = "nldh";
  static constexpr double kStartX = 1.0;
  static constexpr double kStartY = 0.0;

  /// q(v) = (1 - v)^2, grouped as (1 - (v + v)) + (v * v).
  template <class T>
  static T term(T v) {
    return (1.0 - (v + v)) + (v * v);
  }
  /// The right-hand side is negated by integrating with -h.
  template <class T>
  static T signed_step(T h) {
    return -h;
  }
  /// Whether x turned back between two steps: it rose.
  template <class T>
  static auto turned(T x, T next_x) {
    return next_x > x;
  }
};

/// The fixed quantities of one system: alpha, its two denominators and the
/// signed step.
template <class T>
struct System {
  T alpha;
  T d1;  // (alpha * beta) * (1 - alpha)
  T d2;  // (1 - beta) * (1 - alpha)
  T s;
};

/// Builds the fixed quantities of the Case system at (alpha, beta) with step h.
template <class Case, class T>
System<T> make_system(T alpha, T beta, T h) {
  return System<T>{alpha, (alpha * beta) * (1.0 - alpha),
                   (1.0 - beta) * (1.0 - alpha), Case::signed_step(h)};
}

/// The increments of x and y over one step at the point (x, y). The
/// denominators are true divisors: a reciprocal would round differently.
template <class Case, class T>
void increments(const System<T>& sys, T x, T y, T* dx, T* dy) {
  const T nx = Case::term(x);
  const T ny = Case::term(y);
  *dx = ((sys.alpha * ny - nx) * sys.s) / sys.d1;
  *dy = ((nx - ny) * sys.s) / sys.d2;
}

/// One classical fourth-order Runge-Kutta step from (x, y). `deriv(x, y,
/// &dx, &dy)` gives the increments over one step at a point.
template <class T, class Deriv>
void rk4_step(Deriv deriv, T x, T y, T* next_x, T* next_y) {
  T k1x, k1y, k2x, k2y, k3x, k3y, k4x, k4y;
  deriv(x, y, &k1x, &k1y);
  deriv(x + 0.5 * k1x, y + 0.5 * k1y, &k2x, &k2y);
  deriv(x + 0.5 * k2x, y + 0.5 * k2y, &k3x, &k3y);
  deriv(x + k3x, y + k3y, &k4x, &k4y);
  // Summed left to right and divided by 6, not multiplied by one sixth.
  *next_x = x + (((k1x + 2.0 * k2x) + 2.0 * k3x) + k4x) / 6.0;
  *next_y = y + (((k1y + 2.0 * k2y) + 2.0 * k3y) + k4y) / 6.0;
}

/// The number of steps a run may take: 1/h truncated, or 0 where that is
/// not a positive 32-bit integer (h above 1, zero, negative, NaN or tiny).
int step_limit(double h) {
  const double quotient = 1.0 / h;
  // Written so that a NaN quotient fails the test.
  if (!(quotient >= 1.0 && quotient < 2147483648.0)) return 0;
  return static_cast<int>(quotient);
}

/// Whether a run that has taken `steps` steps, none of them turning, has
/// used up its step limit and so failed; before its first step too, if the
/// limit is 0. For one run (int) or for many side by side (int vectors).
template <class I>
auto out_of_steps(I steps, I limit) {
  return steps == limit;
}

}  // namespace
}  // namespace spike

#endif  // QUORVELIN_MODELS_SPIKE_KERNEL_H_

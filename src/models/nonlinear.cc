// The two non-linear spike integrators and their error exit.
#include <cstdio>
#include <cstdlib>

#include "models.h"
#include "spike_kernel.h"

namespace {

template <class Case>
void derivative(double alpha, double beta, double h, double x, double y,
                double* dx, double* dy) {
  const spike::System<double> sys =
      spike::make_system<Case>(alpha, beta, h);
  spike::increments<Case>(sys, x, y, dx, dy);
}

/// Runs Case from its starting state until x turns or the step limit is used
/// up. `deriv` is the case's derivative function.
template <class Case, class Deriv>
SpikeRun integrate(Deriv deriv, double alpha, double beta, double h) {
  const int limit = spike::step_limit(h);
  if (limit <= 0) return SpikeRun{false, 0.0, 0};

  auto at_point = [=](double px, double py, double* dx, double* dy) {
    deriv(alpha, beta, h, px, py, dx, dy);
  };
  double x = Case::kStartX;
  double y = Case::kStartY;
  for (int steps = 1;; ++steps) {
    double next_x, next_y;
    spike::rk4_step(at_point, x, y, &next_x, &next_y);
    y = next_y;
    if (Case::turned(x, next_x)) return SpikeRun{true, x, steps};
    x = next_x;
    if (steps == limit) return SpikeRun{false, x, steps};
  }
}

/// The single-call integrator: the extremum, or the error exit.
template <class Case, class Deriv>
double extremum(Deriv deriv, double alpha, double beta, double h) {
  const SpikeRun run = integrate<Case>(deriv, alpha, beta, h);
  if (!run.reached) rk4_error(Case::kName, alpha, beta, h);
  return run.extremum;
}

}  // namespace

void dnldl(double alpha, double beta, double h, double x, double y,
           double* dx, double* dy) {
  derivative<spike::DrivenLow>(alpha, beta, h, x, y, dx, dy);
}

void dnldh(double alpha, double beta, double h, double x, double y,
           double* dx, double* dy) {
  derivative<spike::DrivenHigh>(alpha, beta, h, x, y, dx, dy);
}

SpikeRun run_nldl(double alpha, double beta, double h) {
  return integrate<spike::DrivenLow>(dnldl, alpha, beta, h);
}

SpikeRun run_nldh(double alpha, double beta, double h) {
  return integrate<spike::DrivenHigh>(dnldh, alpha, beta, h);
}

double nldl(double alpha, double beta, double h) {
  return extremum<spike::DrivenLow>(dnldl, alpha, beta, h);
}

double nldh(double alpha, double beta, double h) {
  return extremum<spike::DrivenHigh>(dnldh, alpha, beta, h);
}

void rk4_error(const char* name, double alpha, double beta, double h) {
  std::fprintf(stderr, "RK4 error: %s: Didn't reach the peak\n", name);
  std::fprintf(stderr, "alpha = %f beta = %f h = %f\n", alpha, beta, h);
  std::exit(1);
}

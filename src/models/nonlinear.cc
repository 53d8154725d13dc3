// The two non-linear spike integrators and their error exit.
#include <cstdio>
#include <cstdlib>

#include "closed_pipe.h"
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
  auto at_point = [=](double px, double py, double* dx, double* dy) {
    deriv(alpha, beta, h, px, py, dx, dy);
  };
  const int limit = spike::step_limit(h);
  double x = Case::kStartX;
  double y = Case::kStartY;
  for (int steps = 0;;) {
    if (spike::out_of_steps(steps, limit)) return SpikeRun{x, steps, false};
    double next_x, next_y;
    spike::rk4_step(at_point, x, y, &next_x, &next_y);
    y = next_y;
    ++steps;
    if (Case::turned(x, next_x)) return SpikeRun{x, steps, true};
    x = next_x;
  }
}

/// The extremum of a finished run, or the error exit of the single call.
template <class Case>
double extremum(const SpikeRun& run, double alpha, double beta, double h) {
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

double nldl_result(const SpikeRun& run, double alpha, double beta, double h) {
  return extremum<spike::DrivenLow>(run, alpha, beta, h);
}

double nldh_result(const SpikeRun& run, double alpha, double beta, double h) {
  return extremum<spike::DrivenHigh>(run, alpha, beta, h);
}

double nldl(double alpha, double beta, double h) {
  return nldl_result(run_nldl(alpha, beta, h), alpha, beta, h);
}

double nldh(double alpha, double beta, double h) {
  return nldh_result(run_nldh(alpha, beta, h), alpha, beta, h);
}

void rk4_error(const char* name, double alpha, double beta, double h) {
  // Ended with status 1 and the exit's cleanup of the output, even where
  // standard error is a closed pipe.
  block_closed_pipe_signal();
  std::fprintf(stderr, "RK4 error: %s: Didn't reach the peak\n", name);
  std::fprintf(stderr, "alpha = %f beta = %f h = %f\n", alpha, beta, h);
  std::exit(1);
}

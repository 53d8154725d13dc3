// The two integrations and the runs of theirs that cannot reach their
// extremum, shared by the tests of their results and of their error exits.
#ifndef QUORVELIN_TESTS_UNIT_MODELS_INTEGRATOR_CASES_H_
#define QUORVELIN_TESTS_UNIT_MODELS_INTEGRATOR_CASES_H_

#include <limits>

#include "models.h"

/// Which integration a case runs: nldl or nldh.
enum class Integrator { kLow, kHigh };

/// The single call of `which`.
inline double call(Integrator which, double alpha, double beta, double h) {
  return which == Integrator::kLow ? nldl(alpha, beta, h)
                                   : nldh(alpha, beta, h);
}

/// A quiet NaN, for steps and levels that are not numbers.
inline const double kNan = std::numeric_limits<double>::quiet_NaN();

/// Runs that do not reach their extremum: the steps they compute and the
/// second line that the single call's error exit prints.
inline const struct NonTurning {
  Integrator which;
  double alpha, beta, h;
  int steps;
  const char* point;
} kNonTurning[] = {
    {Integrator::kLow, 0.5, 0.5, 1.0, 1, "alpha = 0.500000 beta = 0.500000 h = 1.000000"},
    {Integrator::kLow, 0.5, 0.5, 0.3, 3, "alpha = 0.500000 beta = 0.500000 h = 0.300000"},
    {Integrator::kLow, 0.5, 0.5, 0.6, 1, "alpha = 0.500000 beta = 0.500000 h = 0.600000"},
    {Integrator::kHigh, 0.99, 0.99, 0.01, 100, "alpha = 0.990000 beta = 0.990000 h = 0.010000"},
    // A zero denominator makes both levels NaN, which never turn.
    {Integrator::kLow, 0.0, 0.5, 0.01, 100, "alpha = 0.000000 beta = 0.500000 h = 0.010000"},
    {Integrator::kHigh, 1.0, 0.5, 0.01, 100, "alpha = 1.000000 beta = 0.500000 h = 0.010000"},
    {Integrator::kLow, 0.5, 1.0, 0.01, 100, "alpha = 0.500000 beta = 1.000000 h = 0.010000"},
    {Integrator::kHigh, 0.5, 1.0, 0.01, 100, "alpha = 0.500000 beta = 1.000000 h = 0.010000"},
    {Integrator::kHigh, 0.5, 0.0, 0.01, 100, "alpha = 0.500000 beta = 0.000000 h = 0.010000"},
    // No usable step limit: not one step is computed.
    {Integrator::kLow, 0.5, 0.5, 2.0, 0, "alpha = 0.500000 beta = 0.500000 h = 2.000000"},
    {Integrator::kHigh, 0.5, 0.5, 2.0, 0, "alpha = 0.500000 beta = 0.500000 h = 2.000000"},
    {Integrator::kHigh, 0.5, 0.5, 0.0, 0, "alpha = 0.500000 beta = 0.500000 h = 0.000000"},
    {Integrator::kLow, 0.25, 0.75, 0.0, 0, "alpha = 0.250000 beta = 0.750000 h = 0.000000"},
    {Integrator::kLow, 0.5, 0.5, -0.01, 0, "alpha = 0.500000 beta = 0.500000 h = -0.010000"},
    {Integrator::kHigh, 0.5, 0.5, -0.01, 0, "alpha = 0.500000 beta = 0.500000 h = -0.010000"},
    {Integrator::kLow, 0.5, 0.5, kNan, 0, "alpha = 0.500000 beta = 0.500000 h = nan"},
    {Integrator::kHigh, 0.5, 0.5, kNan, 0, "alpha = 0.500000 beta = 0.500000 h = nan"},
    {Integrator::kHigh, 0.5, 0.5, 1e-10, 0, "alpha = 0.500000 beta = 0.500000 h = 0.000000"},
};

#endif  // QUORVELIN_TESTS_UNIT_MODELS_INTEGRATOR_CASES_H_

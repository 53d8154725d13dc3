/*
 * Checks the integrators nldl and nldh three ways: as runs that report whether and after how many
 * steps x turned, as plain calls that return the extremum or end the process, and as many points
 * computed side by side. The reference table pins exact results for the first two, and the
 * side-by-side tests then take the plain calls as their own reference. Comparisons of doubles are
 * exact throughout, so a change in the order of the arithmetic can fail these tests even where the
 * result is just as accurate.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "models.h"
#include "spike_kernel.h"

namespace {

using ::testing::ExitedWithCode;

enum class Integrator { kLow, kHigh };

// Gives the whole SpikeRun, so a run that does not turn can be examined through its reached flag
// and step count.
SpikeRun run(Integrator which, double alpha, double beta, double h) {
  return which == Integrator::kLow ? run_nldl(alpha, beta, h)
                                   : run_nldh(alpha, beta, h);
}

// Gives the extremum alone. A run that does not turn prints its message and exits with status 1,
// so failing arguments belong in a death test.
double call(Integrator which, double alpha, double beta, double h) {
  return which == Integrator::kLow ? nldl(alpha, beta, h)
                                   : nldh(alpha, beta, h);
}

struct Reference {
  Integrator which;
  double alpha, beta, h;
  double extremum;
  int steps;
};

// Reference results, each to be matched to the last bit, with the number of
// steps computed (the last one being the step in which x turned).
const Reference kReferences[] = {
    {Integrator::kLow, 0.01, 0.01, 0.0001, 0.00501255230449914, 15},
    {Integrator::kHigh, 0.01, 0.01, 0.0001, 0.900414894092508, 42},
    {Integrator::kLow, 0.5, 0.5, 0.01, 0.22633927790440314, 19},
    {Integrator::kHigh, 0.5, 0.5, 0.01, 0.6295863644851051, 31},
    {Integrator::kLow, 0.99, 0.99, 0.0001, 0.00998428946006369, 9},
    {Integrator::kHigh, 0.99, 0.99, 0.0001, 0.990003431652504, 298},
    {Integrator::kLow, 0.1, 0.9, 0.001, 0.032947527671244606, 66},
    {Integrator::kHigh, 0.1, 0.9, 0.001, 0.9273036347704048, 314},
    {Integrator::kLow, 0.99, 0.01, 0.0001, 0.8991778395486923, 40},
    {Integrator::kHigh, 0.99, 0.01, 0.0001, 0.015657167685461774, 9},
    // The turn in the very first step returns the starting level itself.
    {Integrator::kLow, 0.99, 0.99, 0.01, 0.0, 1},
    {Integrator::kHigh, 0.5, 0.5, 1.0, 1.0, 1},
};

TEST(IntegratorTest, ReproducesReferenceResultsBitForBit) {
  for (const Reference& ref : kReferences) {
    SCOPED_TRACE(::testing::Message()
                 << (ref.which == Integrator::kLow ? "nldl(" : "nldh(")
                 << ref.alpha << ", " << ref.beta << ", " << ref.h << ")");
    const SpikeRun result = run(ref.which, ref.alpha, ref.beta, ref.h);
    EXPECT_TRUE(result.reached);
    // EXPECT_EQ compares doubles with no tolerance, unlike EXPECT_DOUBLE_EQ, which would let the
    // last few bits differ.
    EXPECT_EQ(result.extremum, ref.extremum);
    EXPECT_EQ(result.steps, ref.steps);
    // The plain call has to agree with the reporting run on the same arguments.
    EXPECT_EQ(call(ref.which, ref.alpha, ref.beta, ref.h), ref.extremum);
  }
}

// A run that does not turn uses up its step limit, so the count expected here is the limit itself:
// h = 0.6 gives 1/0.6 = 1.67, cut to 1, and h = 0.01 gives 100.
TEST(IntegratorTest, CountsStepsOfRunsThatDoNotTurn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    Integrator which;
    double alpha, beta, h;
    int steps;
  } cases[] = {
      {Integrator::kLow, 0.5, 0.5, 1.0, 1},
      {Integrator::kLow, 0.5, 0.5, 0.3, 3},  // 1/0.3 truncated
      {Integrator::kLow, 0.5, 0.5, 0.6, 1},
      {Integrator::kHigh, 0.99, 0.99, 0.01, 100},
      // A zero denominator makes both levels NaN, which never turn.
      {Integrator::kLow, 0.0, 0.5, 0.01, 100},
      {Integrator::kHigh, 1.0, 0.5, 0.01, 100},
      {Integrator::kLow, 0.5, 1.0, 0.01, 100},
      {Integrator::kHigh, 0.5, 0.0, 0.01, 100},
      // No usable step limit: not one step is computed.
      {Integrator::kLow, 0.5, 0.5, 2.0, 0},
      {Integrator::kHigh, 0.5, 0.5, 0.0, 0},
      {Integrator::kLow, 0.5, 0.5, -0.01, 0},
      {Integrator::kHigh, 0.5, 0.5, nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alpha << " " << c.beta << " "
                                      << c.h);
    const SpikeRun result = run(c.which, c.alpha, c.beta, c.h);
    EXPECT_FALSE(result.reached);
    EXPECT_EQ(result.steps, c.steps);
  }
}

// The limit is 1/h cut to a whole number, and 0 where that does not fit an int or h is not a
// positive finite number. For h = 1.0000001 the reciprocal is just below 1 and gives 0. One
// representable step above 2^-31 the reciprocal falls just below 2^31, so the largest int is still
// allowed.
TEST(IntegratorTest, StepLimitIsTheTruncatedReciprocal) {
  const double two_to_minus_31 = std::ldexp(1.0, -31);
  const struct Case {
    double h;
    int limit;
  } cases[] = {
      {1.0, 1},
      {0.6, 1},
      {0.3, 3},
      {0.01, 100},
      {0.001, 1000},
      {0.0001, 10000},
      {1.0000001, 0},
      {0.0, 0},
      {-0.5, 0},
      {-0.0, 0},
      {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {two_to_minus_31, 0},  // 1/h is exactly 2^31: out of range
      {std::nextafter(two_to_minus_31, 1.0), 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spike::step_limit(c.h), c.limit) << "h = " << c.h;
  }
}

TEST(IntegratorTest, DerivativesGiveTheIncrementsOfOneStep) {
  // At the start of nldl, g(0) = 0 and g(1) = 1, so dx = (alpha * h) / D1
  // and dy = -h / D2; at the start of nldh q(1) = 0 and q(0) = 1 give the
  // same increments with the sign flipped twice: dx = -(alpha * h) / D1.
  const double alpha = 0.5, beta = 0.5, h = 0.01;
  // With these inputs d1 is 0.125 and d2 is 0.25, so nldl's dx is 0.005 / 0.125 = 0.04 and its dy
  // is -0.01 / 0.25 = -0.04. The grouping of the factors matters because the results are compared
  // exactly and rounding depends on it.
  const double d1 = (alpha * beta) * (1 - alpha);
  const double d2 = (1 - beta) * (1 - alpha);
  double dx, dy;
  dnldl(alpha, beta, h, 0.0, 1.0, &dx, &dy);
  EXPECT_EQ(dx, (alpha * h) / d1);
  EXPECT_EQ(dy, -h / d2);
  // The levels are passed in the opposite order, 1 before 0, and both increments change sign:
  // -0.04 and 0.04.
  dnldh(alpha, beta, h, 1.0, 0.0, &dx, &dy);
  EXPECT_EQ(dx, -(alpha * h) / d1);
  EXPECT_EQ(dy, h / d2);
}

struct Failure {
  Integrator which;
  double alpha, beta, h;
  // The complete text expected on standard error, both lines with their newlines.
  const char* message;
};

TEST(IntegratorDeathTest, FailuresExitWithTheirTwoLines) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The messages show numbers with six decimals, so h = 1e-10 appears as 0.000000. That step fails
  // because its reciprocal, 1e10, is beyond the range of an int and no step is allowed.
  const Failure failures[] = {
      {Integrator::kLow, 0.5, 0.5, 1.0,
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = 1.000000\n"},
      {Integrator::kLow, 0.5, 0.5, 0.3,
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = 0.300000\n"},
      {Integrator::kHigh, 0.99, 0.99, 0.01,
       "RK4 error: nldh: Didn't reach the peak\n"
       "alpha = 0.990000 beta = 0.990000 h = 0.010000\n"},
      {Integrator::kHigh, 0.5, 0.5, 2.0,
       "RK4 error: nldh: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = 2.000000\n"},
      {Integrator::kLow, 0.25, 0.75, 0.0,
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.250000 beta = 0.750000 h = 0.000000\n"},
      {Integrator::kHigh, 0.5, 0.5, -0.01,
       "RK4 error: nldh: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = -0.010000\n"},
      {Integrator::kLow, 0.5, 0.5, nan,
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = nan\n"},
      {Integrator::kHigh, 0.5, 0.5, 1e-10,
       "RK4 error: nldh: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = 0.000000\n"},
      {Integrator::kLow, 0.0, 0.5, 0.01,
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.000000 beta = 0.500000 h = 0.010000\n"},
      {Integrator::kHigh, 0.5, 1.0, 0.01,
       "RK4 error: nldh: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 1.000000 h = 0.010000\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.message);
    // EXPECT_EXIT runs the call in a child process, so its exit does not end the tests. StrEq
    // matches the whole of standard error, where a plain string would be taken as a pattern to
    // search for.
    EXPECT_EXIT(call(f.which, f.alpha, f.beta, f.h), ExitedWithCode(1),
                ::testing::StrEq(f.message));
  }
}

TEST(SpikeRunsTest, SideBySideRunsMatchSingleCallsBitForBit) {
  // A spread of points off the grid, each with the step the grid's schedule
  // gives it or one ten times finer, and the grid's four corners.
  std::vector<double> alpha{0.01, 0.99, 0.01, 0.99};
  std::vector<double> beta{0.01, 0.01, 0.99, 0.99};
  std::vector<double> h(4, 0.0001);
  // The multipliers share no factor with 101 and 103, so the remainders run through all their
  // values before repeating, and both coordinates stay within 0.02 to 0.98. For k = 1 the point is
  // about (0.375, 0.575).
  for (int k = 0; alpha.size() < kGridPoints; ++k) {
    alpha.push_back(0.02 + 0.96 * ((k * 37) % 101) / 100.0);
    beta.push_back(0.02 + 0.96 * ((k * 59) % 103) / 102.0);
    const double step = step_size(alpha.back(), beta.back());
    // Points with k = 0, 3, 6 and so on get the finer step, so runs of very different lengths are
    // computed in one call.
    h.push_back(k % 3 == 0 ? step / 10 : step);
  }
  const int count = static_cast<int>(alpha.size());
  // Both kinds of lane code are held to the same single calls, which also makes them agree with
  // each other.
  for (const LaneCode code : {LaneCode::kFastest, LaneCode::kPortable}) {
    SCOPED_TRACE(code == LaneCode::kFastest ? "fastest" : "portable");
    std::vector<double> peaks(count), valleys(count);
    ASSERT_TRUE(spike_runs(count, alpha.data(), beta.data(), h.data(),
                           peaks.data(), valleys.data(), code));
    for (int i = 0; i < count; ++i) {
      // These single calls exit on a run that does not turn, which would end the test program.
      // Each point therefore needs a step with which both integrators reach their extremum.
      EXPECT_EQ(peaks[i], nldl(alpha[i], beta[i], h[i])) << "point " << i;
      EXPECT_EQ(valleys[i], nldh(alpha[i], beta[i], h[i])) << "point " << i;
    }
  }
}

// One bad point among twenty must make the whole call return false, whichever of its two runs
// fails.
TEST(SpikeRunsTest, ReportsAnyRunThatCannotReachItsExtremum) {
  const struct Case {
    double alpha, beta, h;
  } failing[] = {
      {0.5, 0.5, 1.0},    // nldl still rising after its one step
      {0.99, 0.99, 0.01}, // nldh not turned after 100 steps
      {0.5, 0.5, 2.0},    // no step allowed at all
      {0.0, 0.5, 0.01},   // NaN levels never turn
  };
  for (const Case& bad : failing) {
    SCOPED_TRACE(::testing::Message() << bad.alpha << " " << bad.beta << " "
                                      << bad.h);
    // Among good points, first and last in the list.
    for (const bool bad_first : {true, false}) {
      std::vector<double> alpha(20, 0.5), beta(20, 0.3), h(20, 0.01);
      // Index 19 is the last of the twenty, so a failure is looked for at both ends of the arrays.
      const size_t at = bad_first ? 0 : 19;
      alpha[at] = bad.alpha;
      beta[at] = bad.beta;
      h[at] = bad.h;
      std::vector<double> peaks(20), valleys(20);
      for (const LaneCode code : {LaneCode::kFastest, LaneCode::kPortable}) {
        EXPECT_FALSE(spike_runs(20, alpha.data(), beta.data(), h.data(),
                                peaks.data(), valleys.data(), code));
      }
    }
  }
}

}  // namespace

// The single integrations: reference results, step counts, turns and step limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "integrator_cases.h"
#include "models.h"
#include "spike_kernel.h"

namespace {

SpikeRun run(Integrator which, double alpha, double beta, double h) {
  return which == Integrator::kLow ? run_nldl(alpha, beta, h)
                                   : run_nldh(alpha, beta, h);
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
    EXPECT_EQ(result.extremum, ref.extremum);
    EXPECT_EQ(result.steps, ref.steps);
    EXPECT_EQ(call(ref.which, ref.alpha, ref.beta, ref.h), ref.extremum);
  }
}

TEST(IntegratorTest, CountsStepsOfRunsThatDoNotTurn) {
  for (const NonTurning& c : kNonTurning) {
    SCOPED_TRACE(c.point);
    const SpikeRun result = run(c.which, c.alpha, c.beta, c.h);
    EXPECT_FALSE(result.reached);
    EXPECT_EQ(result.steps, c.steps);
  }
}

TEST(IntegratorTest, OnlyAStrictReversalIsATurn) {
  // A level that stays where it was, or is NaN, has not turned.
  const double nan = kNan;
  EXPECT_TRUE(spike::DrivenLow::turned(0.5, 0.25));
  EXPECT_FALSE(spike::DrivenLow::turned(0.5, 0.5));
  EXPECT_FALSE(spike::DrivenLow::turned(0.25, 0.5));
  EXPECT_FALSE(spike::DrivenLow::turned(nan, 0.5));
  EXPECT_TRUE(spike::DrivenHigh::turned(0.25, 0.5));
  EXPECT_FALSE(spike::DrivenHigh::turned(0.5, 0.5));
  EXPECT_FALSE(spike::DrivenHigh::turned(0.5, 0.25));
  EXPECT_FALSE(spike::DrivenHigh::turned(0.5, nan));
}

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
  const double d1 = (alpha * beta) * (1 - alpha);
  const double d2 = (1 - beta) * (1 - alpha);
  double dx, dy;
  dnldl(alpha, beta, h, 0.0, 1.0, &dx, &dy);
  EXPECT_EQ(dx, (alpha * h) / d1);
  EXPECT_EQ(dy, -h / d2);
  dnldh(alpha, beta, h, 1.0, 0.0, &dx, &dy);
  EXPECT_EQ(dx, -(alpha * h) / d1);
  EXPECT_EQ(dy, h / d2);
}

}  // namespace

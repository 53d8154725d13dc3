// A single integration that cannot reach its extremum ends the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "integrator_cases.h"

namespace {

using ::testing::ExitedWithCode;

TEST(IntegratorDeathTest, FailuresExitWithTheirTwoLines) {
  for (const NonTurning& c : kNonTurning) {
    const std::string message =
        std::string("RK4 error: ") + (c.which == Integrator::kLow ? "nldl" : "nldh") +
        ": Didn't reach the peak\n" + c.point + "\n";
    SCOPED_TRACE(message);
    EXPECT_EXIT(call(c.which, c.alpha, c.beta, c.h), ExitedWithCode(1),
                ::testing::StrEq(message));
  }
}

}  // namespace

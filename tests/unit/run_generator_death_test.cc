// The run called in-process, as no started program can call it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "run.h"

namespace {

// Linux gives a program started without arguments an empty name, so an
// argument count of zero is reached only by calling the run directly.
TEST(RunGeneratorDeathTest, NoProgramNameIsAUsageError) {
  char* no_arguments[] = {nullptr};
  EXPECT_EXIT(std::exit(run_generator(0, no_arguments, [] { std::abort(); })),
              ::testing::ExitedWithCode(1),
              ::testing::StrEq("Usage: quorvelin [filename]\n"));
}

}  // namespace

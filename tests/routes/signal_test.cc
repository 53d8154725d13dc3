// A run stopped by a signal at any moment leaves the old file or the
// complete new one at the path.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "interrupt_fixture.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

class SignalTest
    : public InterruptTest,
      public ::testing::WithParamInterface<std::tuple<int, Moment, Before>> {};

TEST_P(SignalTest, PathHoldsTheOldFileOrTheCompleteNewOne) {
  const auto [signal, moment, before] = GetParam();
  if (const std::string why = hold_unavailable(moment); !why.empty()) GTEST_SKIP() << why;
  const std::string replaced = prepare(dir_, before);
  const auto old_state = snapshot(dir_);

  // The signal comes while the run is held.
  const Started run = start_held(moment, before);
  ASSERT_GT(run.pid, 0);
  kill(run.pid, signal);
  // SIGKILL alone ends the run even while it is held.
  if (signal != SIGKILL) {
    EXPECT_TRUE(signal_waiting(run.pid, signal));
  }
  release_held(run, moment);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.signal, signal) << outcome.err;
  EXPECT_EQ(outcome.out, "");

  auto after = snapshot(dir_);
  if (signal == SIGKILL) {
    // Nothing can clean up after SIGKILL: the run's new file may be left,
    // hidden beside the file it was to replace, and the target is intact.
    const std::vector<std::string> left = added(old_state, after);
    ASSERT_LE(left.size(), 1u);
    if (!left.empty()) {
      EXPECT_EQ(left[0].rfind("." + replaced + ".", 0), 0u) << left[0];
      const std::string& content = after[left[0]];
      EXPECT_TRUE(content == "file:" || content == "file:" + new_text_);
      after.erase(left[0]);
    }
    EXPECT_EQ(after, old_state);
  } else if (moment == Moment::kBeforeRename) {
    // The signal comes once the rename it waited at is done: the new file
    // is complete and in place.
    auto expected = old_state;
    expected[replaced] = "file:" + new_text_;
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(after, old_state);
  }
}

std::string signal_case_name(
    const ::testing::TestParamInfo<SignalTest::ParamType>& info) {
  const auto [signal, moment, before] = info.param;
  const char* signals[] = {"", "HUP", "", "", "", "", "", "", "", "KILL", "", "", "", "", "", "TERM"};
  const char* moments[] = {"Computing", "Writing", "BeforeRename"};
  const char* befores[] = {"NoFile", "SameLength", "Longer", "Link"};
  return std::string(signals[signal]) + "_" + moments[static_cast<int>(moment)] +
         "_" + befores[static_cast<int>(before)];
}

INSTANTIATE_TEST_SUITE_P(
    AllMoments, SignalTest,
    ::testing::Combine(::testing::Values(SIGTERM, SIGHUP, SIGKILL),
                       ::testing::Values(Moment::kComputing, Moment::kWriting,
                                         Moment::kBeforeRename),
                       ::testing::Values(Before::kNothing, Before::kSameLength,
                                         Before::kLonger, Before::kLink)),
    signal_case_name);

}  // namespace

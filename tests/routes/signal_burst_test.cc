// Signals that come together end a run once, its new file removed.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "interrupt_fixture.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

using ::testing::Contains;

/// Signals sent together while a run is held, each `copies` times; every
/// copy of a real-time signal is queued.
struct Burst {
  const char* name;
  std::vector<int> signals;
  int copies;
};

void PrintTo(const Burst& burst, std::ostream* out) { *out << burst.name; }

class SignalBurstTest : public InterruptTest,
                        public ::testing::WithParamInterface<std::tuple<Burst, Moment>> {};

TEST_P(SignalBurstTest, RunDiesOfOneOfThemHavingRemovedItsNewFile) {
  const Burst& burst = std::get<0>(GetParam());
  const Moment moment = std::get<1>(GetParam());
  if (const std::string why = hold_unavailable(moment); !why.empty()) GTEST_SKIP() << why;
  prepare(dir_, Before::kSameLength);
  const auto old_state = snapshot(dir_);
  const Started run = start_held(moment, Before::kSameLength);
  ASSERT_GT(run.pid, 0);
  int queued = 0;
  for (int copy = 0; copy < burst.copies; ++copy) {
    for (const int signal : burst.signals) queued += sigqueue(run.pid, signal, {}) == 0;
  }
  for (const int signal : burst.signals) EXPECT_TRUE(signal_waiting(run.pid, signal)) << signal;
  release_held(run, moment);
  const Outcome outcome = finish(run);
  EXPECT_EQ(queued, burst.copies * static_cast<int>(burst.signals.size()));
  // Handled one inside another, the copies would use up the handlers'
  // stack: the run would die of SIGSEGV and leave its new file.
  EXPECT_THAT(burst.signals, Contains(outcome.signal)) << outcome.signal << " " << outcome.err;
  EXPECT_EQ(snapshot(dir_), old_state);
}

std::string burst_name(const ::testing::TestParamInfo<SignalBurstTest::ParamType>& info) {
  const char* moments[] = {"Computing", "Writing", "BeforeRename"};
  return std::string(std::get<0>(info.param).name) + "_" +
         moments[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    QueuedSignals, SignalBurstTest,
    ::testing::Combine(
        ::testing::Values(Burst{"OneRealTimeSignal", {SIGRTMIN + 3}, 200},
                          Burst{"SeveralKinds", {SIGRTMAX, SIGTERM, SIGRTMIN, SIGHUP, SIGUSR1}, 40}),
        ::testing::Values(Moment::kComputing, Moment::kWriting)),
    burst_name);

}  // namespace

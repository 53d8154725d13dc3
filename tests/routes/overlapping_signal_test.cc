// A signal that comes while another's cleanup runs waits until that
// run has ended.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "held_run.h"
#include "interrupt_fixture.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

/// A signal that starts the cleanup, and another that comes, `copies`
/// times, while the cleanup runs.
struct Overlap {
  const char* name;
  int first;
  int second;
  int copies;
};

void PrintTo(const Overlap& overlap, std::ostream* out) { *out << overlap.name; }

class OverlappingSignalTest : public InterruptTest,
                              public ::testing::WithParamInterface<Overlap> {};

TEST_P(OverlappingSignalTest, SecondWaitsUntilTheFirstHasEndedTheRun) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Overlap overlap = GetParam();
  prepare(dir_, Before::kSameLength);
  const auto old_state = snapshot(dir_);
  // The first signal comes while the tables are computed; the run is held
  // at the unlink of its cleanup, the first it makes from there on, when
  // the second comes.
  const Started run = start_computing(dir_, "out.c");
  ASSERT_GT(run.pid, 0);
  const Started tracer = attach_held_at(run.pid, kUnlink, 1);
  if (tracer.pid <= 0) {
    kill(run.pid, SIGKILL);
    finish(run);
    GTEST_SKIP() << "strace cannot attach to a running process on this machine";
  }
  kill(run.pid, overlap.first);
  let_go(run);
  ASSERT_TRUE(wait_held_in(run.pid, kUnlink));
  const auto held_state = snapshot(dir_);
  // Sent to the run's thread itself, as the first is raised anew: of the
  // two the kernel lets the lower-numbered through first, so unless the
  // first is let through alone the run dies of the second.
  int queued = 0;
  for (int copy = 0; copy < overlap.copies; ++copy) {
    queued += syscall(SYS_tgkill, run.pid, run.pid, overlap.second) == 0;
  }
  EXPECT_TRUE(signal_waiting(run.pid, overlap.second));
  release(run);
  finish(tracer);
  const Outcome outcome = finish(run);
  // Held in the cleanup: the new file is still there to be removed.
  EXPECT_EQ(added(old_state, held_state).size(), 1u);
  EXPECT_EQ(queued, overlap.copies);
  EXPECT_EQ(outcome.signal, overlap.first) << outcome.err;
  EXPECT_EQ(snapshot(dir_), old_state);
}

INSTANTIATE_TEST_SUITE_P(
    DuringTheCleanup, OverlappingSignalTest,
    ::testing::Values(Overlap{"TermThenHangUp", SIGTERM, SIGHUP, 1},
                      Overlap{"RealTimeThenTerm", SIGRTMIN + 2, SIGTERM, 1},
                      Overlap{"HighestThenLowestRealTimeQueued", SIGRTMAX, SIGRTMIN, 100},
                      Overlap{"SameRealTimeQueued", SIGRTMIN + 2, SIGRTMIN + 2, 100}),
    [](const ::testing::TestParamInfo<Overlap>& info) { return std::string(info.param.name); });

}  // namespace

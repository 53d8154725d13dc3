// A signal that comes while another's cleanup runs waits until that
// run has ended.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "interrupt_fixture.h"
#include "output_platform.h"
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
  // strace sends the first signal as the tables are about to be computed;
  // the run is held at the unlink of its cleanup, its first, when the
  // second comes. The POSIX build makes and removes a probe for a default
  // ACL beside a file it replaces, so there it makes a new name instead:
  // the wait for a held unlink cannot tell a second one from the first.
#ifdef QUORVELIN_LINUX_OUTPUT
  const Before before = Before::kSameLength;
#else
  const Before before = Before::kNothing;
#endif
  const int when = call_number(dir_, QUORVELIN_BIN, kStreamSetup, Pick::kFirstOnNewFile,
                               [&](const fs::path& dir) { prepare(dir, before); });
  ASSERT_GT(when, 0);
  prepare(dir_, before);
  const auto old_state = snapshot(dir_);
  const Started run = start_held_at(
      dir_, QUORVELIN_BIN, "out.c", kUnlink, 1,
      {"-e", std::string("inject=") + kStreamSetup.name + ":signal=" +
                 std::to_string(overlap.first) + ":when=" + std::to_string(when)});
  ASSERT_GT(run.pid, 0);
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

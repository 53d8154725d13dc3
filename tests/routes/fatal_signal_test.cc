// Every fatal signal kills a run only after it has removed its new file.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interrupt_fixture.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

/// A signal sent at one moment of a run, with what the path held before.
struct SentSignal {
  int signal;
  Moment moment;
  Before before;
};

class FatalSignalTest : public InterruptTest,
                        public ::testing::WithParamInterface<SentSignal> {};

TEST_P(FatalSignalTest, RunDiesOfItHavingRemovedItsNewFile) {
  const SentSignal sent = GetParam();
  if (const std::string why = hold_unavailable(sent.moment); !why.empty()) GTEST_SKIP() << why;
  prepare(dir_, sent.before);
  const auto old_state = snapshot(dir_);
  const Started run = start_held(sent.moment, sent.before);
  ASSERT_GT(run.pid, 0);
  kill(run.pid, sent.signal);
  EXPECT_TRUE(signal_waiting(run.pid, sent.signal));
  release_held(run, sent.moment);
  const Outcome outcome = finish(run);
#ifdef QUORVELIN_ASAN
  // The address sanitizer's own handler, which the run passes these on to
  // after its cleanup, reports them and exits.
  if (sent.signal == SIGSEGV || sent.signal == SIGBUS || sent.signal == SIGFPE) {
    EXPECT_EQ(outcome.status, 86) << outcome.err;
    EXPECT_EQ(snapshot(dir_), old_state);
    return;
  }
#endif
  EXPECT_EQ(outcome.signal, sent.signal) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(snapshot(dir_), old_state);
}

/// A signal's name in a test's: its abbreviation, or where it lies among
/// the real-time signals, which have none.
std::string signal_name(int signal) {
  if (signal == SIGRTMAX) return "RTMAX";
  if (signal == SIGRTMIN) return "RTMIN";
  if (signal > SIGRTMIN) return "RTMINplus" + std::to_string(signal - SIGRTMIN);
  return sigabbrev_np(signal);
}

std::string sent_signal_name(const ::testing::TestParamInfo<SentSignal>& info) {
  const char* moments[] = {"Computing", "Writing", "BeforeRename"};
  const char* befores[] = {"NoFile", "SameLength", "Longer", "Link"};
  return signal_name(info.param.signal) + "_" + moments[static_cast<int>(info.param.moment)] +
         "_" + befores[static_cast<int>(info.param.before)];
}

std::vector<SentSignal> every_fatal_signal() {
  std::vector<SentSignal> sent;
  // Those of users, sessions, timers and limits while the tables are being
  // computed beside an existing file; the crash signals, sent, while the
  // text is written to a new one.
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT}) {
    sent.push_back({signal, Moment::kComputing, Before::kSameLength});
  }
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
    sent.push_back({signal, Moment::kWriting, Before::kNothing});
  }
  // The real-time signals, known only at run time, at both ends and in
  // between, at both moments.
  const int middle = SIGRTMIN + (SIGRTMAX - SIGRTMIN) / 2;
  for (const int signal : {SIGRTMIN, SIGRTMIN + 1, middle, SIGRTMAX - 1, SIGRTMAX}) {
    sent.push_back({signal, Moment::kComputing, Before::kSameLength});
  }
  for (const int signal : {SIGRTMIN, SIGRTMAX}) {
    sent.push_back({signal, Moment::kWriting, Before::kNothing});
  }
  return sent;
}

INSTANTIATE_TEST_SUITE_P(EverySignal, FatalSignalTest, ::testing::ValuesIn(every_fatal_signal()),
                         sent_signal_name);

}  // namespace

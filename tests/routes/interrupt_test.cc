// Runs stopped by a signal, and files read while runs write them: the path
// always holds the old file or the complete new one, never a mix.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "output_platform.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;

/// What the output path names before a run.
enum class Before { kNothing, kSameLength, kLonger, kLink };

/// A text of the generated file's length with other values in it.
std::string other_values(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = static_cast<char>('0' + (c - '0' + 1) % 10);
  }
  return text;
}

/// Names in `after` that are not in `before`.
std::vector<std::string> added(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, kind] : after) {
    if (!before.count(name)) names.push_back(name);
  }
  return names;
}

class InterruptTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    new_text_ = reference_text();
    old_text_ = other_values(new_text_);
    ASSERT_NE(old_text_, new_text_);
  }

  /// Puts at out.c in `dir` what `before` says, and returns the name of the
  /// file that a run replaces.
  std::string prepare(const fs::path& dir, Before before) const {
    switch (before) {
      case Before::kNothing:
        return "out.c";
      case Before::kSameLength:
        write_file(dir / "out.c", old_text_);
        return "out.c";
      case Before::kLonger:
        write_file(dir / "out.c", old_text_ + old_text_);
        return "out.c";
      case Before::kLink:
        write_file(dir / "target.c", old_text_);
        fs::create_symlink("target.c", dir / "out.c");
        return "target.c";
    }
    return "";
  }

  std::string new_text_;
  std::string old_text_;
};

/// Where a run is held when the signal comes.
enum class Moment { kComputing, kWriting, kBeforeRename };

const Syscall& held_in(Moment moment) {
  switch (moment) {
    case Moment::kComputing: return kStreamSetup;
    case Moment::kWriting: return kWrite;
    case Moment::kBeforeRename: return kRename;
  }
  return kRename;
}

class SignalTest
    : public InterruptTest,
      public ::testing::WithParamInterface<std::tuple<int, Moment, Before>> {};

TEST_P(SignalTest, PathHoldsTheOldFileOrTheCompleteNewOne) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Plain variables, not a structured binding, for the lambda below.
  const int signal = std::get<0>(GetParam());
  const Moment moment = std::get<1>(GetParam());
  const Before before = std::get<2>(GetParam());
  const Syscall& hold = held_in(moment);
  const int when = call_number(dir_, QUORVELIN_BIN, hold,
                               moment == Moment::kBeforeRename ? Pick::kFirst : Pick::kFirstOnNewFile,
                               [&](const fs::path& dir) { prepare(dir, before); });
  ASSERT_GT(when, 0);
  const std::string replaced = prepare(dir_, before);
  const auto old_state = snapshot(dir_);

  // The signal comes while the run is held at the call.
  const Started run = start_held_at(dir_, QUORVELIN_BIN, "out.c", hold, when);
  ASSERT_GT(run.pid, 0);
  kill(run.pid, signal);
  // SIGKILL alone ends the run even while it is held.
  if (signal != SIGKILL) {
    EXPECT_TRUE(signal_waiting(run.pid, signal));
  }
  release(run);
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

/// A signal sent at one moment of a run, with what the path held before.
struct SentSignal {
  int signal;
  Moment moment;
  Before before;
};

class FatalSignalTest : public InterruptTest,
                        public ::testing::WithParamInterface<SentSignal> {};

TEST_P(FatalSignalTest, RunDiesOfItHavingRemovedItsNewFile) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const SentSignal sent = GetParam();
  const Syscall& hold = held_in(sent.moment);
  const int when = call_number(dir_, QUORVELIN_BIN, hold, Pick::kFirstOnNewFile,
                               [&](const fs::path& dir) { prepare(dir, sent.before); });
  ASSERT_GT(when, 0);
  prepare(dir_, sent.before);
  const auto old_state = snapshot(dir_);
  const Started run = start_held_at(dir_, QUORVELIN_BIN, "out.c", hold, when);
  ASSERT_GT(run.pid, 0);
  kill(run.pid, sent.signal);
  EXPECT_TRUE(signal_waiting(run.pid, sent.signal));
  release(run);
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

TEST_F(InterruptTest, SignalWhileTheFirstFileMadeExistsLeavesNothing) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Stopped just after the first file the run makes beside the target is
  // made: the POSIX build's probe for a default ACL, the Linux build's new
  // file. A stopped run takes the signal once it goes on.
  const Syscall create = {"openat", SYS_openat};
  const int when = call_number(dir_, QUORVELIN_BIN, create, Pick::kFirstOnNewFile,
                               [&](const fs::path& dir) { prepare(dir, Before::kSameLength); });
  ASSERT_GT(when, 0);
  prepare(dir_, Before::kSameLength);
  const auto old_state = snapshot(dir_);
  const Started run = start_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, "out.c", {"-e", held_at(create, when, Hold::kAfterTheCall)}));
  ASSERT_TRUE(wait_held_in(run.pid, create, Hold::kAfterTheCall));
  const auto held_state = snapshot(dir_);
  kill(run.pid, SIGTERM);
  EXPECT_TRUE(signal_waiting(run.pid, SIGTERM));
  release(run, Hold::kAfterTheCall);
  const Outcome outcome = finish(run);
  EXPECT_EQ(added(old_state, held_state).size(), 1u);
  EXPECT_EQ(outcome.signal, SIGTERM) << outcome.err;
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
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Burst& burst = std::get<0>(GetParam());
  const Syscall& hold = held_in(std::get<1>(GetParam()));
  const int when = call_number(dir_, QUORVELIN_BIN, hold, Pick::kFirstOnNewFile,
                               [&](const fs::path& dir) { prepare(dir, Before::kSameLength); });
  ASSERT_GT(when, 0);
  prepare(dir_, Before::kSameLength);
  const auto old_state = snapshot(dir_);
  const Started run = start_held_at(dir_, QUORVELIN_BIN, "out.c", hold, when);
  ASSERT_GT(run.pid, 0);
  int queued = 0;
  for (int copy = 0; copy < burst.copies; ++copy) {
    for (const int signal : burst.signals) queued += sigqueue(run.pid, signal, {}) == 0;
  }
  for (const int signal : burst.signals) EXPECT_TRUE(signal_waiting(run.pid, signal)) << signal;
  release(run);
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

TEST_F(InterruptTest, CrashRemovesTheNewFileAndTheRunDiesOfIt) {
  const struct {
    const char* name;
    const char* program;
    int signal;
  } crashes[] = {
      {"illegal instruction", QUORVELIN_CRASHING_BIN, SIGILL},
      // The cleanup runs on a stack of its own, the run's being used up.
      {"stack overflow", QUORVELIN_RECURSING_BIN, SIGSEGV},
      // Not met again once the handler returns: the run must still die.
      {"breakpoint", QUORVELIN_BREAKPOINT_BIN, SIGTRAP},
  };
  for (const auto& crash : crashes) {
    for (const Before before : {Before::kNothing, Before::kSameLength}) {
      SCOPED_TRACE(std::string(crash.name) +
                   (before == Before::kNothing ? ", new file" : ", existing file"));
      prepare(dir_, before);
      const auto old_state = snapshot(dir_);
      const Outcome outcome = run_in(dir_, crash.program, {"quorvelin", "out.c"});
#ifdef QUORVELIN_ASAN
      // The address sanitizer's handler, which sees the fault again after
      // the cleanup, reports it and exits.
      const bool reported = crash.signal == SIGSEGV;
#else
      const bool reported = false;
#endif
      if (reported) {
        EXPECT_EQ(outcome.status, 86) << outcome.err;
      } else {
        EXPECT_EQ(outcome.signal, crash.signal) << outcome.err;
      }
      EXPECT_EQ(snapshot(dir_), old_state);
      fs::remove(dir_ / "out.c");
    }
  }
}

TEST_F(InterruptTest, FailureReportedToABrokenPipeStillCleansUpAndExitsWithOne) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* name;
    const char* program;
    std::vector<std::string> options;
  } cases[] = {
      {"failed write", QUORVELIN_BIN, {"-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=1"}},
      {"failed computation", QUORVELIN_FAILING_BIN, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(dir_, Before::kSameLength);
    const auto old_state = snapshot(dir_);
    Limits limits;
    limits.broken_stderr = true;
    const Outcome outcome =
        run_in(dir_, QUORVELIN_STRACE, traced(c.program, "out.c", c.options), limits);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(snapshot(dir_), old_state);
  }
}

TEST_F(InterruptTest, HangUpIgnoredAtTheStartStaysIgnored) {
  // As under nohup: the run goes on to write its file.
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  write_file(dir_ / "out.c", old_text_);
  Limits limits;
  limits.ignored = {SIGHUP};
  const Started run = start_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, "out.c", {"-e", held_at(kWrite, 1, Hold::kBeforeTheCall)}), limits);
  ASSERT_TRUE(wait_held_in(run.pid, kWrite));
  kill(run.pid, SIGHUP);
  release(run);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(read_file(dir_ / "out.c"), new_text_);
}

/// Reads `path` over and over in a thread of its own and collects every
/// content seen, until stopped.
class Reader {
 public:
  /// Returns once the first read is done, so that it sees what was there.
  explicit Reader(const fs::path& path)
      : thread_([this, path] {
          while (!stop_) {
            seen_.insert(read_file(path));
            started_ = true;
          }
        }) {
    while (!started_) std::this_thread::yield();
  }
  /// Stops reading and returns what was seen.
  std::set<std::string> stop() {
    stop_ = true;
    thread_.join();
    return seen_;
  }

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  std::set<std::string> seen_;
  std::thread thread_;
};

TEST_F(InterruptTest, ReaderOfASlowedRunSeesTheOldFileThenTheNew) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Longer than the new text: written in place, the file would show the
  // new text with the old one's tail until it was cut to length.
  const std::string old_text = old_text_ + old_text_;
  write_file(dir_ / "out.c", old_text);
  Reader reader(dir_ / "out.c");
  const Outcome outcome = run_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, "out.c",
             {"-e", "inject=write:delay_enter=200000", "-e",
              "inject=ftruncate:delay_enter=200000", "-e",
              std::string("inject=") + kRename.name + ":delay_enter=200000"}));
  const std::set<std::string> seen = reader.stop();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(seen, Each(AnyOf(old_text, new_text_)));
  EXPECT_TRUE(seen.count(old_text));
  EXPECT_EQ(read_file(dir_ / "out.c"), new_text_);
}

TEST_F(InterruptTest, RacingRunsAndTheirReaderSeeOnlyWholeFiles) {
  write_file(dir_ / "out.c", old_text_);
  Reader reader(dir_ / "out.c");
  for (int round = 0; round < 10; ++round) {
    std::vector<Started> runs;
    runs.reserve(8);
    for (int i = 0; i < 8; ++i) {
      runs.push_back(start_in(dir_, QUORVELIN_BIN, {"quorvelin", "out.c"}));
    }
    for (const Started& run : runs) {
      const Outcome outcome = finish(run);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
  }
  const std::set<std::string> seen = reader.stop();
  EXPECT_THAT(seen, Each(AnyOf(old_text_, new_text_)));
  EXPECT_TRUE(seen.count(old_text_));
  // No run leaves anything beside the file.
  EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{
                                {"out.c", "file:" + new_text_}}));
}

}  // namespace

// Runs stopped by a signal, a crash or a broken pipe, and files read while
// runs write them: the path always holds the old file or the complete new
// one, never a mix.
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
#include <vector>

#include "interrupt_fixture.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

using ::testing::AnyOf;
using ::testing::Each;

TEST_F(InterruptTest, SignalWhileTheFirstFileMadeExistsLeavesNothing) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Stopped just after the first file the run makes beside the target is
  // made: for a new name, the new file; over an existing file, the POSIX
  // build's probe for a default ACL or the Linux build's new file. A
  // stopped run takes the signal once it goes on.
  const Syscall create = {"openat", SYS_openat};
  for (const Before before : {Before::kNothing, Before::kSameLength}) {
    SCOPED_TRACE(before == Before::kNothing ? "a new name" : "an existing file");
    const int when = call_number(dir_, QUORVELIN_BIN, create, Pick::kFirstOnNewFile,
                                 [&](const fs::path& dir) { prepare(dir, before); });
    ASSERT_GT(when, 0);
    prepare(dir_, before);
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
}

TEST_F(InterruptTest, CrashRemovesTheNewFileAndTheRunDiesOfIt) {
  const struct {
    const char* name;
    const char* program;
    int signal;
  } crashes[] = {
      {"illegal instruction", QUORVELIN_CRASHING_BIN, SIGILL},
      // abort lets its signal through, though the run holds the others.
      {"abort", QUORVELIN_ABORTING_BIN, SIGABRT},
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

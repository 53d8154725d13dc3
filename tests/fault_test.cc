// Output failures a user's machine can produce, made real by injecting
// system-call errors with strace into the calls that touch the output path.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"

namespace {

class OutputFaultTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
#ifndef QUORVELIN_STRACE
    GTEST_SKIP() << "strace was not found when the tests were configured";
#else
    if (run_in(dir_, QUORVELIN_STRACE, {"strace", "-o", "/dev/null", "/bin/true"})
            .status != 0) {
      GTEST_SKIP() << "strace cannot trace processes on this machine";
    }
#endif
  }

  /// Runs the generator on `path` with the error `injection` (strace's
  /// inject= syntax) in calls of `syscall` that concern that path.
  Outcome generate_with_fault(const fs::path& path, const std::string& syscall,
                              const std::string& injection) {
#ifdef QUORVELIN_STRACE
    return run_in(dir_, QUORVELIN_STRACE,
                  // Leak checking cannot run under ptrace; the rest of a
                  // sanitizer build's checks still do.
                  {"strace", "-qqq", "-o", "/dev/null", "-E",
                   "ASAN_OPTIONS=detect_leaks=0:exitcode=86", "-P", path.string(),
                   "-e", "trace=" + syscall, "-e",
                   "inject=" + syscall + ":" + injection, QUORVELIN_BIN,
                   path.string()});
#else
    return {};
#endif
  }
};

TEST_F(OutputFaultTest, FailedWritesAndClosesLeaveNoPartialFile) {
  const struct Fault {
    const char* syscall;
    const char* injection;
    bool file_existed;
  } faults[] = {
      {"write", "error=EIO:when=1", false},    // the first block
      {"write", "error=ENOSPC:when=2", false}, // a later block: disk full
      {"write", "error=ENOSPC:when=2", true},
      {"close", "error=EIO:when=1", false},    // delayed write-back error
      {"close", "error=EIO:when=1", true},
      {"ftruncate", "error=EIO:when=1", true}, // cutting the old tail
      {"ftruncate", "error=EPERM:when=1", false},
  };
  const fs::path path = dir_ / "out.c";
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(fault.syscall) + " " + fault.injection +
                 (fault.file_existed ? " over an existing file" : ""));
    if (fault.file_existed) write_file(path, "old tables\n");
    const Outcome outcome =
        generate_with_fault(path, fault.syscall, fault.injection);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "can not write `" + path.string() + "'\n");
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST_F(OutputFaultTest, RefusedOpenTouchesNothing) {
  const fs::path existing = dir_ / "existing.c";
  write_file(existing, "old tables\n");
  const fs::path fresh = dir_ / "fresh.c";
  for (const std::string error : {"EACCES", "EPERM", "EROFS", "ENOSPC"}) {
    SCOPED_TRACE(error);
    Outcome outcome = generate_with_fault(existing, "openat", "error=" + error);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "can not open `" + existing.string() + "'\n");
    EXPECT_EQ(read_file(existing), "old tables\n");

    outcome = generate_with_fault(fresh, "openat", "error=" + error);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not open `" + fresh.string() + "'\n");
    EXPECT_FALSE(fs::exists(fresh));
  }
}

}  // namespace

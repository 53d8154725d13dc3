// A path that names one of the run's own descriptors, directly, through
// /proc or through links, has the text written into that descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "route_fixture.h"
#include "traced_run.h"

namespace {

/// A path that names one of the run's descriptors.
struct DescriptorPath {
  std::string path;
  int descriptor;
  bool appending;  ///< whether the descriptor appends, or writes at its offset
};

class DescriptorTest : public RouteTest {
 protected:
  /// Runs on each path with its descriptor pointing into a log that holds
  /// a header, and writes a footer through it afterwards. A redirection to
  /// the descriptor would put the text between the two. With `strace`
  /// options, the run is traced with them.
  void expect_written_into(const std::vector<DescriptorPath>& cases,
                           const std::vector<std::string>& strace = {}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path + (c.appending ? " appending" : " at its offset"));
      const fs::path log = dir_ / "build.log";
      write_file(log, "header\n");
      Outcome outcome;
      {
        const OwnedFd log_fd(open(log.c_str(), O_WRONLY | (c.appending ? O_APPEND : 0)));
        ASSERT_GE(log_fd.fd, 0);
        ASSERT_EQ(lseek(log_fd.fd, 0, SEEK_END), 7);
        Limits limits;
        limits.inherited = {{c.descriptor, log_fd.fd}};
        outcome = strace.empty()
                      ? generate({c.path}, limits)
                      : run_in(dir_, QUORVELIN_STRACE, traced(QUORVELIN_BIN, c.path, strace), limits);
        ASSERT_EQ(write(log_fd.fd, "footer\n", 7), 7);
      }
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(read_file(log), "header\n" + new_text_ + "footer\n");
    }
  }
};

TEST_F(DescriptorTest, PathsNamingTheRunsOwnDescriptorsWriteIntoThem) {
  expect_written_into({{"/dev/stdout", 1, true},
                       {"/dev/stdout", 1, false},
                       {"/dev/stderr", 2, true},
                       {"/dev/fd/5", 5, false}});
}

TEST_F(DescriptorTest, PathsThroughProcAndLinksToDescriptorsWriteIntoThem) {
  fs::create_symlink("/dev/stdout", dir_ / "link-to-stdout");
  fs::create_symlink("/proc/self/fd/6", dir_ / "link-to-fd-6");
  expect_written_into({{"/proc/self/fd/5", 5, true},
                       {"link-to-stdout", 1, true},
                       {"link-to-fd-6", 6, false}});
}

TEST_F(DescriptorTest, DescriptorsAreKnownWhereTheSystemWillNotTellAFileSystemsType) {
  // A sandbox's filter or an I/O error may refuse fstatfs, which tells
  // /proc apart. The run's own descriptors are still written into, and a
  // decimal name that may be another process's is never replaced.
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fs::create_symlink("/dev/stdout", dir_ / "link-to-stdout");
  for (const char* error : {"EPERM", "ENOSYS", "EIO"}) {
    SCOPED_TRACE(error);
    const std::vector<std::string> refused = {"-e", std::string("inject=fstatfs:error=") + error};
    expect_written_into({{"/dev/stdout", 1, true},
                         {"/dev/fd/1", 1, false},
                         {"/proc/self/fd/5", 5, true},
                         {"link-to-stdout", 1, true}},
                        refused);
#ifndef QUORVELIN_POSIX_OUTPUT  // which asks no fstatfs, and writes such a name in place
    const fs::path log = dir_ / "build.log";
    write_file(log, "kept\n");
    const OwnedFd held(open(log.c_str(), O_WRONLY | O_APPEND));
    ASSERT_GE(held.fd, 0);
    const std::string others = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held.fd);
    const auto before = snapshot(dir_);
    const Outcome outcome = run_in(dir_, QUORVELIN_STRACE, traced(QUORVELIN_BIN, others, refused));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not open `" + others + "'\n");
    EXPECT_EQ(snapshot(dir_), before);
#endif
  }
}

TEST_F(DescriptorTest, DescriptorsThatCannotTakeTheTextAreNotOpened) {
  write_file(dir_ / "read-only", "kept\n");
  const OwnedFd read_only(open((dir_ / "read-only").c_str(), O_RDONLY));
  ASSERT_GE(read_only.fd, 0);
  const struct {
    const char* name;
    std::string path;
    std::vector<int> closed;
    std::vector<std::pair<int, int>> inherited;
  } cases[] = {
      {"closed standard output", "/dev/stdout", {1}, {}},
      {"closed standard error", "/dev/stderr", {2}, {}},
      {"a descriptor never opened", "/dev/fd/9", {}, {}},
      {"a descriptor open for reading", "/dev/fd/5", {}, {{5, read_only.fd}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits;
    limits.closed = c.closed;
    limits.inherited = c.inherited;
    const auto before = snapshot(dir_);
    const Outcome outcome = generate({c.path}, limits);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    if (c.closed != std::vector<int>{2}) {
      EXPECT_EQ(outcome.err, "can not open `" + c.path + "'\n");
    }
    EXPECT_EQ(snapshot(dir_), before);
  }
}

}  // namespace

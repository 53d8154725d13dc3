// Failures to make or set up the new file, met for real where that is
// cheap: no spare descriptor, an error injected into a system call (a full
// file system is full_file_system_test.cc). Each fails at once with "can not open", before anything is
// computed, and leaves the target and everything beside it as it was;
// none falls back to writing the file in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hidden_name.h"
#include "linked_target.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

class SetupFailureTest : public ScratchDirTest {};

TEST_F(SetupFailureTest, NoSpareDescriptorForTheNewFileChangesNothing) {
  // Below some limit on open files the new file cannot be made; at that
  // limit and above it the run replaces the file. No limit gets anything
  // in between.
  const std::string new_text = reference_text();
  int lowest_success = -1, lowest_started = -1;
  for (rlim_t files = 3; files <= 16 && lowest_success < 0; ++files) {
    SCOPED_TRACE("open files " + std::to_string(files));
    linked_target(dir_);
    const auto before = snapshot(dir_);
    Limits limits;
    limits.open_files = files;
    // A leak check at exit needs descriptors of its own.
    limits.environment = {"ASAN_OPTIONS=detect_leaks=0:exitcode=86"};
    const Outcome outcome = generate({"out.c"}, limits);
    // A dynamically linked build may not even get its libraries loaded.
    const bool started = outcome.err.find("error while loading shared libraries") == std::string::npos;
    if (started && lowest_started < 0) lowest_started = static_cast<int>(files);
    if (!started) {
      EXPECT_EQ(snapshot(dir_), before);
    } else if (outcome.status == 0) {
      lowest_success = static_cast<int>(files);
      EXPECT_EQ(read_file(dir_ / "out.c"), new_text);
      EXPECT_EQ(read_file(dir_ / "other-name.c"), "old tables\n");
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not open `out.c'\n");
      EXPECT_EQ(snapshot(dir_), before);
    }
    fs::remove(dir_ / "out.c");
    fs::remove(dir_ / "other-name.c");
  }
  EXPECT_GT(lowest_success, lowest_started);
}

/// A system call made to fail with an error.
struct Injection {
  const char* name;  // cppcheck-suppress unusedStructMember ; names the case
  Syscall call;
  const char* error;
  Pick pick;
  enum Target { kExisting, kNew, kLink, kOthersFile } target;
};

const Injection kInjections[] = {
    {"create: no space", {"openat", SYS_openat}, "ENOSPC", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: quota", {"openat", SYS_openat}, "EDQUOT", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: no descriptor", {"openat", SYS_openat}, "EMFILE", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: file table full", {"openat", SYS_openat}, "ENFILE", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: I/O error", {"openat", SYS_openat}, "EIO", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create of a new target: I/O error", {"openat", SYS_openat}, "EIO", Pick::kFirstOnNewFile, Injection::kNew},
    {"stat", {"newfstatat", SYS_newfstatat}, "EIO", Pick::kFirstAfterLoading, Injection::kExisting},
    {"readlink", {"readlinkat", SYS_readlinkat}, "EIO", Pick::kFirstAfterLoading, Injection::kLink},
    {"permissions", {"fchmod", SYS_fchmod}, "EIO", Pick::kFirstAfterLoading, Injection::kExisting},
#ifdef QUORVELIN_LINUX_OUTPUT
    {"attributes", {"flistxattr", SYS_flistxattr}, "EIO", Pick::kFirstAfterLoading, Injection::kExisting},
#endif
    {"owner", {"fchown", SYS_fchown}, "EIO", Pick::kFirstAfterLoading, Injection::kOthersFile},
};

TEST_F(SetupFailureTest, FailedSystemCallsWhileSettingUpChangeNothing) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const Injection& injection : kInjections) {
    SCOPED_TRACE(std::string(injection.name) + ": " + injection.call.name + " " + injection.error);
    // Only root can make a file of another user's.
    if (injection.target == Injection::kOthersFile && geteuid() != 0) continue;
    const auto arrange = [&](const fs::path& dir) {
      switch (injection.target) {
        case Injection::kExisting: linked_target(dir); break;
        case Injection::kNew: break;
        case Injection::kLink:
          linked_target(dir);
          fs::rename(dir / "out.c", dir / "target.c");
          fs::create_symlink("target.c", dir / "out.c");
          break;
        case Injection::kOthersFile:
          linked_target(dir);
          EXPECT_EQ(chown((dir / "out.c").c_str(), 65534, 65534), 0);
          break;
      }
    };
    const int when = call_number(dir_, QUORVELIN_BIN, injection.call, injection.pick, arrange);
    ASSERT_GT(when, 0);
    arrange(dir_);
    const auto before = snapshot(dir_);
    const Outcome outcome = run_in(
        dir_, QUORVELIN_STRACE,
        traced(QUORVELIN_BIN, "out.c",
               {"-e", std::string("inject=") + injection.call.name + ":error=" + injection.error +
                          ":when=" + std::to_string(when) +
                          (injection.pick == Pick::kFirstAfterLoading ? "+" : "")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not open `out.c'\n");
    EXPECT_EQ(snapshot(dir_), before);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(SetupFailureTest, IdMapsUnreadForWantOfADescriptorChangeNothing) {
  // Unread, the maps say nothing of the owner: the file is neither taken
  // for an unmapped owner's and written in place, changing its other name,
  // nor replaced.
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
#ifndef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the POSIX build reads no id maps";
#else
  for (const char* error : {"EMFILE", "ENFILE"}) {
    SCOPED_TRACE(error);
    linked_target(dir_);
    const auto before = snapshot(dir_);
    const Outcome outcome = run_in(
        dir_, QUORVELIN_STRACE,
        traced(QUORVELIN_BIN, "out.c",
               {"-P", "/proc/self/uid_map", "-e", "trace=openat", "-e",
                std::string("inject=openat:error=") + error}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(without_strace_notes(outcome.err), "can not open `out.c'\n");
    EXPECT_EQ(snapshot(dir_), before);
    fs::remove(dir_ / "out.c");
    fs::remove(dir_ / "other-name.c");
  }
#endif
}

TEST_F(SetupFailureTest, ClosedStandardDescriptorThatCannotBeGivenDevNullTouchesNothing) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Limits limits;
  limits.closed = {1};
  const Outcome outcome = run_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, "out.c", {"-P", "/dev/null", "-e", "inject=openat:error=EMFILE"}),
      limits);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "can not open `/dev/null'\n");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SetupFailureTest, HiddenFileThatCannotBeToldApartForItsRemovalFailsTheRun) {
  // The new file's permissions refused, so it is to be removed and the
  // target written in place; but the look that tells it is still the run's
  // file, before it is removed by name, fails. The run must not go on to
  // succeed beside a file it may have left. The POSIX build removes its
  // probe of the directory the same way, before the new file is made.
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  linked_target(dir_);
  const auto before = snapshot(dir_);
  // Which of the run's looks by name are at a hidden file.
  const Outcome trace =
      run_in(dir_, QUORVELIN_STRACE,
             {"strace", "-qqq", "-o", "/dev/stdout", "-E",
              "ASAN_OPTIONS=detect_leaks=0:exitcode=86", "-e", "trace=newfstatat,fchmod", "-e",
              "inject=fchmod:error=EPERM", QUORVELIN_BIN, "out.c"});
  std::vector<int> looks;
  int look = 0;
  std::istringstream lines(trace.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("newfstatat(", 0) != 0) continue;
    ++look;
    if (line.find(", \".out.c.") != std::string::npos) looks.push_back(look);
  }
  ASSERT_FALSE(looks.empty()) << trace.out;
  for (const int when : looks) {
    SCOPED_TRACE("look " + std::to_string(when));
    // Afresh, for the traced run wrote the target in place.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    linked_target(dir_);
    const Outcome outcome = run_in(
        dir_, QUORVELIN_STRACE,
        traced(QUORVELIN_BIN, "out.c",
               {"-e", "inject=fchmod:error=EPERM", "-e",
                "inject=newfstatat:error=EIO:when=" + std::to_string(when)}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not open `out.c'\n");
    auto after = snapshot(dir_);
    // The exit's own removal of the new file looks again and takes it
    // away; a probe it could not tell stays.
    if (when != looks.back()) {
      std::erase_if(after, [](const auto& entry) { return entry.first[0] == '.'; });
    }
    EXPECT_EQ(after, before);
  }
}

TEST_F(SetupFailureTest, HiddenNamesTakenAlreadyArePassedOverUpToTheLimit) {
  // Each name the run tries for its new file is taken already (EEXIST, as
  // another run's file would be): up to the limit it tries the next, and
  // the run succeeds; after it, it gives up and changes nothing.
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Syscall create = {"openat", SYS_openat};
  const auto arrange = [](const fs::path& dir) { linked_target(dir); };
  const int first = call_number(dir_, QUORVELIN_BIN, create, Pick::kFirstOnNewFile, arrange);
  ASSERT_GT(first, 0);
  const std::string new_text = reference_text();
  for (const int taken : {1, 5, kHiddenNameAttempts - 1, kHiddenNameAttempts}) {
    SCOPED_TRACE(std::to_string(taken) + " names taken");
    arrange(dir_);
    const auto before = snapshot(dir_);
    const Outcome outcome = run_in(
        dir_, QUORVELIN_STRACE,
        {"strace", "-qqq", "-o", "/dev/stdout", "-E", "ASAN_OPTIONS=detect_leaks=0:exitcode=86",
         "-e", "trace=openat", "-e",
         "inject=openat:error=EEXIST:when=" + std::to_string(first) + ".." +
             std::to_string(first + taken - 1),
         QUORVELIN_BIN, "out.c"});
    // The names taken, then the one made, each attempt under a name of its
    // own. (The POSIX build's probe of the directory comes first, and a new
    // file follows it.)
    std::set<std::string> names;
    int refused = 0;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("O_EXCL") == std::string::npos) continue;
      const std::size_t quote = line.find('"');
      names.insert(line.substr(quote, line.find('"', quote + 1) - quote));
      if (line.find("EEXIST") == std::string::npos) break;
      ++refused;
    }
    EXPECT_EQ(refused, std::min(taken, kHiddenNameAttempts)) << outcome.out;
    EXPECT_EQ(names.size(), static_cast<std::size_t>(std::min(taken + 1, kHiddenNameAttempts)));
    if (taken < kHiddenNameAttempts) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(read_file(dir_ / "out.c"), new_text);
      EXPECT_EQ(read_file(dir_ / "other-name.c"), "old tables\n");
      EXPECT_EQ(snapshot(dir_).size(), 2u);
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not open `out.c'\n");
      EXPECT_EQ(snapshot(dir_), before);
    }
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

}  // namespace

// Files that others left in sticky directories are opened only where the
// shell's redirection may open them, as fs.protected_regular and
// fs.protected_fifos say.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel_rules_fixture.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

/// Sets fs.protected_regular and fs.protected_fifos for a test and puts
/// back what they were. Every test that depends on a machine-wide
/// protection setting takes the same lock, so none changes one under
/// another, in this build or another.
class ProtectedFilesTest : public KernelRulesTest {
 protected:
  static constexpr const char* kRegular = "/proc/sys/fs/protected_regular";
  static constexpr const char* kFifos = "/proc/sys/fs/protected_fifos";

  void SetUp() override {
    KernelRulesTest::SetUp();
    if (IsSkipped()) return;
    lock_ = lock_machine_settings();
    ASSERT_GE(lock_, 0);
    regular_was_ = read_file(kRegular);
    fifos_was_ = read_file(kFifos);
    if (regular_was_.empty() || fifos_was_.empty()) {
      GTEST_SKIP() << "this kernel has no fs.protected_regular or fs.protected_fifos";
    }
  }
  void TearDown() override {
    if (!regular_was_.empty()) write_file(kRegular, regular_was_);
    if (!fifos_was_.empty()) write_file(kFifos, fifos_was_);
    if (lock_ >= 0) close(lock_);
    KernelRulesTest::TearDown();
  }

  /// Sets both settings to `level`; false if the kernel does not take it.
  static bool protect(int level) {
    const std::string text = std::to_string(level) + "\n";
    write_file(kRegular, text);
    write_file(kFifos, text);
    return read_file(kRegular) == text && read_file(kFifos) == text;
  }

  int lock_ = -1;
  std::string regular_was_;
  std::string fifos_was_;
};

TEST_F(ProtectedFilesTest, FileOthersLeftInAStickyDirectoryIsOpenedOnlyWhereTheShellMayOpenIt) {
  enum Kind { kRegularFile, kFifo };
  // The directory is root's, in group kSharedGroup; the file is kStranger's
  // unless the runner's own, writable by all.
  const struct {
    const char* name;
    Kind kind;
    int level;
    mode_t directory_mode;
    bool as_root;
    bool own_file;
    bool refused;
  } cases[] = {
      {"regular, world-writable, level 1", kRegularFile, 1, 01777, false, false, true},
      {"regular, world-writable, level 0", kRegularFile, 0, 01777, false, false, false},
      {"regular, world-writable, root", kRegularFile, 1, 01777, true, false, true},
      {"regular, world-writable, the user's own", kRegularFile, 2, 01777, false, true, false},
      {"regular, group-writable, level 1", kRegularFile, 1, 01770, false, false, false},
      {"regular, group-writable, level 2", kRegularFile, 2, 01770, false, false, true},
      {"regular, not sticky, level 2", kRegularFile, 2, 0777, false, false, false},
      {"FIFO, world-writable, level 1", kFifo, 1, 01777, false, false, true},
      {"FIFO, world-writable, level 0", kFifo, 0, 01777, false, false, false},
      {"FIFO, group-writable, level 2", kFifo, 2, 01770, false, false, true},
      {"FIFO, group-writable, level 1", kFifo, 1, 01770, false, false, false},
  };
  User member = nobody_;
  member.extra_group = kSharedGroup;
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(protect(c.level)) << "the kernel does not take level " << c.level;
    const fs::path dir = directory("shared" + std::to_string(index++), 0, kSharedGroup,
                                   c.directory_mode);
    const fs::path target = dir / "out.c";
    const uid_t owner = c.own_file ? member.uid : kStranger;
    if (c.kind == kRegularFile) {
      file(target, "old tables\n", owner, kSharedGroup, 0666);
    } else {
      ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
      ASSERT_EQ(chown(target.c_str(), owner, kSharedGroup), 0);
      ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    }
    const auto before = snapshot(dir_);
    // Whatever reaches the FIFO, read until the run closes it. Its open
    // returns once a writer has opened the FIFO too.
    std::string received;
    std::atomic<bool> opened{false}, done{false};
    std::thread reader;
    if (c.kind == kFifo) {
      reader = std::thread([&] {
        const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        opened = true;
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) {
          received.append(buffer, static_cast<std::size_t>(n));
        }
        if (fd >= 0) close(fd);
        done = true;
      });
    }
    const Limits limits = c.as_root ? Limits{} : as(member);
    const Outcome outcome =
        run_in(dir_, QUORVELIN_BIN, {"quorvelin", target.string()}, limits);
    const bool opened_by_the_run = opened;
    // A run that never opened the FIFO leaves the reader waiting.
    while (reader.joinable() && !done) {
      const int writer = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) close(writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (reader.joinable()) reader.join();
    EXPECT_EQ(outcome.out, "");
    if (c.refused) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not open `" + target.string() + "'\n");
      EXPECT_EQ(snapshot(dir_), before);
      EXPECT_EQ(received, "");
      // Refused as the shell's `>` is, before any open: a FIFO no one
      // reads is not waited on.
      EXPECT_FALSE(opened_by_the_run);
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(c.kind == kFifo ? received : read_file(target), new_text_);
      EXPECT_EQ(snapshot(dir).size(), 1u);
    }
    // The kernel's own answer, for a twin of the regular file: whether the
    // shell's redirection is refused.
    if (c.kind == kRegularFile) {
      file(dir / "twin.c", "old tables\n", owner, kSharedGroup, 0666);
      const Outcome shell = run_in(dir, "/bin/sh", {"sh", "-c", ": > twin.c"}, limits);
      EXPECT_EQ(shell.status != 0, c.refused) << shell.err;
    }
  }
}

TEST_F(ProtectedFilesTest, RootReplacesAnotherUsersFileInAnotherUsersStickyDirectory) {
  // With the protection off, CAP_FOWNER lets root rename over a file that
  // neither it nor the directory's owner owns.
  ASSERT_TRUE(protect(0));
  const fs::path dir = directory("theirs", nobody_.uid, nobody_.gid, 01777);
  file(dir / "out.c", "old tables\n", kStranger, kStranger, 0644);
  const ino_t inode = status_of(dir / "out.c").st_ino;
  const Outcome outcome = run_in(dir, QUORVELIN_BIN, {"quorvelin", "out.c"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(dir / "out.c"), new_text_);
  EXPECT_NE(status_of(dir / "out.c").st_ino, inode);
  EXPECT_EQ(status_of(dir / "out.c").st_uid, kStranger);
  EXPECT_EQ(status_of(dir / "out.c").st_mode & 07777, 0644u);
  EXPECT_EQ(snapshot(dir).size(), 1u);
}

TEST_F(ProtectedFilesTest, SettingTheRunCannotReadIsTakenAsTheStrictest) {
#if !defined(QUORVELIN_UNSHARE) || !defined(QUORVELIN_MOUNT)
  GTEST_SKIP() << "unshare or mount was not found when the tests were configured";
#else
  // Each level is set for real, so that the shell's `>` in the same
  // namespace gives the kernel's answer; the run, not seeing the level,
  // must refuse wherever level 2 would. The directory is root's, in group
  // kSharedGroup; the file kStranger's, writable by all; the run root's.
  const struct {
    const char* name;
    int level;
    mode_t directory_mode;
    bool refused;
    std::vector<HiddenProc> hidings;
  } cases[] = {
      {"world-writable, level 1", 1, 01777, true, {HiddenProc::kCovered, HiddenProc::kPidsOnly}},
      {"group-writable, level 2", 2, 01775, true, {HiddenProc::kCovered, HiddenProc::kPidsOnly}},
      {"writable by its owner alone", 2, 01755, false,
       {HiddenProc::kCovered, HiddenProc::kPidsOnly}},
      // Such a kernel has no rule, as level 0.
      {"a kernel without the setting", 0, 01777, false, {HiddenProc::kOldKernel}},
  };
  int index = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(protect(c.level)) << "the kernel does not take level " << c.level;
    for (const HiddenProc how : c.hidings) {
      if (!checkable_with_proc_hidden(how)) continue;
      SCOPED_TRACE(std::string(c.name) + (how == HiddenProc::kCovered    ? ", /proc covered"
                                          : how == HiddenProc::kPidsOnly ? ", subset=pid"
                                                                         : ""));
      const fs::path dir = directory("hidden" + std::to_string(index++), 0, kSharedGroup,
                                     c.directory_mode);
      const fs::path target = dir / "out.c";
      file(target, "old tables\n", kStranger, kSharedGroup, 0666);
      const auto before = snapshot(dir_);
      const Outcome outcome =
          run_in(dir, QUORVELIN_UNSHARE, with_proc_hidden(how, {QUORVELIN_BIN, target.string()}));
      if (const std::string why = not_hidden(outcome); !why.empty()) GTEST_SKIP() << why;
      EXPECT_EQ(outcome.out, "");
      if (c.refused) {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "can not open `" + target.string() + "'\n");
        EXPECT_EQ(snapshot(dir_), before);
      } else {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(read_file(target), new_text_);
        EXPECT_EQ(snapshot(dir).size(), 1u);
      }
      file(dir / "twin.c", "old tables\n", kStranger, kSharedGroup, 0666);
      const Outcome shell =
          run_in(dir, QUORVELIN_UNSHARE, with_proc_hidden(how, {"/bin/sh", "-c", ": > twin.c"}));
      EXPECT_EQ(shell.status != 0, c.refused) << shell.err;
    }
  }
#endif
}

TEST_F(ProtectedFilesTest, FifoPutThereWhileTheRunLooksIsCheckedBeforeItIsWaitedOn) {
  // Root's run is held at its open of a name in a sticky directory that
  // held nothing when it looked; meanwhile a FIFO without a reader appears
  // there. Another user's is refused at once, as the shell's `>` is; the
  // runner's own is waited on until a reader comes, as with `>`.
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(protect(1));
  const Syscall path_open = {"openat", SYS_openat, -1, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK};
  int index = 0;
  for (const bool strangers : {true, false}) {
    SCOPED_TRACE(strangers ? "another user's FIFO" : "the runner's own FIFO");
    const fs::path dir = directory("fifo" + std::to_string(index++), 0, 0, 01777);
    const fs::path target = dir / "out.c";
    const Started run = start_in(
        dir, QUORVELIN_STRACE,
        traced(QUORVELIN_BIN, target.string(),
               {"-P", target.string(), "-e", "trace=openat", "-e",
                held_at(path_open, 1, Hold::kBeforeTheCall)}));
    ASSERT_TRUE(wait_held_in(run.pid, path_open));
    ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
    if (strangers) {
      ASSERT_EQ(chown(target.c_str(), kStranger, kStranger), 0);
    }
    release(run);
    // The reader of the runner's own FIFO; let go below if the run never
    // opens it.
    std::string received;
    std::atomic<bool> read_all{false};
    std::thread reader;
    if (!strangers) {
      reader = std::thread([&] {
        const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) {
          received.append(buffer, static_cast<std::size_t>(n));
        }
        if (fd >= 0) close(fd);
        read_all = true;
      });
    }
    // A run that waits for ever is ended, and counted as failed.
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      siginfo_t info{};
      ended = waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == run.pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) kill(run.pid, SIGKILL);
    const Outcome outcome = finish(run);
    if (reader.joinable()) {
      if (!read_all) close(open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      reader.join();
    }
    ASSERT_TRUE(ended) << "the run waited on the FIFO";
    if (strangers) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not open `" + target.string() + "'\n");
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(received, new_text_);
    }
  }
}

}  // namespace

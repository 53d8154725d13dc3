// Paths that lead to one of the run's own descriptors however they are
// spelled: through any listing of them in /proc, under any mount of /proc
// or bound from one, or by another spelling of the names POSIX gives them.
// The text goes in through the descriptor, as a redirection to it would put
// it, and the file that the descriptor points to is never replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

/// A path to a descriptor. "$$" in it stands for the run's process id,
/// which is known only once it runs.
struct Spelling {
  std::string path;
  int descriptor;  ///< the program's descriptor that the path names
};

class DescriptorRouteTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    new_text_ = reference_text();
    log_ = dir_ / "build.log";
  }
  void TearDown() override {
    if (!mount_.empty()) {
      umount2(mount_.c_str(), MNT_DETACH);
      rmdir(mount_.c_str());
    }
    ScratchDirTest::TearDown();
  }

  /// Runs on `path` with the program's descriptor `descriptor` opened on
  /// the log for appending, as `N>>build.log` opens it.
  Outcome run_on(const std::string& path, int descriptor, Limits limits = {}) {
    const int log_fd = open(log_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_GE(log_fd, 0);
    limits.inherited = {{descriptor, log_fd}};
    // The shell's exec keeps its process id for the program.
    const std::string exec = "exec \"$0\" \"" + path + "\"";
    Outcome outcome;
    if (!private_mounts_.empty()) {
      outcome = run_in(dir_, unshare_, {"unshare", "--mount", "/bin/sh", "-c",
                                        private_mounts_ + " || exit 97\n" + exec, QUORVELIN_BIN},
                       limits);
    } else if (path.find("$$") != std::string::npos) {
      outcome = run_in(dir_, "/bin/sh", {"sh", "-c", exec, QUORVELIN_BIN}, limits);
    } else {
      outcome = run_in(dir_, QUORVELIN_BIN, {"quorvelin", path}, limits);
    }
    close(log_fd);
    return outcome;
  }

  /// Runs on each spelling with its descriptor on a log that holds a line:
  /// the text must follow that line in the same file, and nothing else in
  /// the directory may change.
  void expect_written_into(const std::vector<Spelling>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path + " as descriptor " + std::to_string(c.descriptor));
      write_file(log_, "log\n");
      const ino_t inode = inode_of(log_);
      auto expected = snapshot(dir_);
      expected["build.log"] = "file:log\n" + new_text_;
      const Outcome outcome = run_on(c.path, c.descriptor);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(snapshot(dir_), expected);
      EXPECT_EQ(inode_of(log_), inode);
    }
  }

  /// Mounts /proc a second time, outside the scratch directory, whose
  /// snapshots must not walk into it; empty, with `why` set, if it cannot.
  fs::path mount_proc_again(std::string* why) {
    std::string pattern = fs::temp_directory_path() / "quorvelin-proc-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      *why = std::string("no directory to mount /proc on: ") + std::strerror(errno);
      return {};
    }
    if (mount("proc", pattern.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      *why = std::string("cannot mount /proc a second time: ") + std::strerror(errno);
      rmdir(pattern.c_str());
      return {};
    }
    mount_ = pattern;
    return mount_;
  }

  std::string new_text_;
  fs::path log_;
  fs::path mount_;  ///< the second mount of /proc, if made
  /// Commands that mount what a run sees in a mount namespace of its own,
  /// made with unshare_; empty for runs in this system's mounts.
  std::string private_mounts_;
  std::string unshare_;
};

TEST_F(DescriptorRouteTest, OtherSpellingsOfTheConventionalNamesAreTheDescriptors) {
  fs::create_symlink("/dev/stdout", dir_ / "link-to-stdout");
  fs::create_symlink(fs::path("/dev/fd/19").lexically_relative(dir_),
                     dir_ / "relative-link-to-fd-19");
  expect_written_into({{"//dev/stdout", 1},
                       {"/dev/./stdout", 1},
                       {"link-to-stdout", 1},
                       {"/dev/../dev/fd/10", 10},
                       {"relative-link-to-fd-19", 19},
                       {"/proc/self/fd/9", 9},
                       {"/proc/$$/fd/10", 10}});
}

TEST_F(DescriptorRouteTest, ConventionalNamesAreKnownByIdentityWhereverDevPutsThem) {
#ifdef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the Linux build knows the run's descriptors through /proc, where /dev/fd and "
                  "/dev/stdout lead";
#endif
#ifndef QUORVELIN_UNSHARE
  GTEST_SKIP() << "unshare is needed to lay out /dev anew";
#else
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount a /dev of its own";
  unshare_ = QUORVELIN_UNSHARE;
  // As other systems lay it out, with no link into /proc: /dev/fd a
  // directory of device nodes, each name in /dev a node or a link into it.
  // The nodes are copies of /dev/null, which would swallow the text.
  private_mounts_ =
      "mount -t tmpfs -o mode=755 tmpfs /dev && mkdir /dev/fd && "
      "mknod /dev/stdout c 1 3 && mknod /dev/fd/2 c 1 3 && ln -s fd/2 /dev/stderr && "
      "mknod /dev/fd/10 c 1 3";
  const Outcome probe = run_in(dir_, unshare_, {"unshare", "--mount", "/bin/sh", "-c",
                                                private_mounts_ + " || exit 97"});
  if (probe.status != 0) GTEST_SKIP() << "cannot lay out /dev in a mount namespace: " << probe.err;
  expect_written_into({{"//dev/stdout", 1},
                       {"/dev/./stderr", 2},
                       {"//dev/fd/10", 10},
                       {"/proc/self/fd/9", 9}});
#endif
}

TEST_F(DescriptorRouteTest, ListingsOfTheRunsThreadAreItsDescriptors) {
#ifndef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the POSIX build knows no listing but /dev/fd and /proc/self/fd";
#endif
  fs::create_symlink("/proc/thread-self/fd/12", dir_ / "link-to-thread-self");
  expect_written_into({{"/proc/thread-self/fd/10", 10},
                       {"/proc/self/task/$$/fd/19", 19},
                       {"/proc/$$/task/$$/fd/9", 9},
                       {"link-to-thread-self", 12}});
}

TEST_F(DescriptorRouteTest, ListingsUnderASecondMountOfProcAreTheDescriptors) {
#ifndef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the POSIX build tells no file system's type, so it knows /proc only "
                  "where it is mounted at /proc";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount /proc";
  std::string why;
  const fs::path proc = mount_proc_again(&why);
  if (proc.empty()) GTEST_SKIP() << why;
  fs::create_symlink(proc / "thread-self" / "fd" / "12", dir_ / "link-to-second-mount");
  expect_written_into({{(proc / "self" / "fd" / "5").string(), 5},
                       {(proc / "thread-self" / "fd" / "10").string(), 10},
                       {(proc / "$$" / "fd" / "9").string(), 9},
                       {(proc / "self" / "task" / "$$" / "fd" / "19").string(), 19},
                       {"link-to-second-mount", 12}});
}

TEST_F(DescriptorRouteTest, ListingsBoundFromAProcTheRunCannotSeeAreItsDescriptors) {
#ifndef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the POSIX build tells no file system's type, so it knows /proc only "
                  "where it is mounted at /proc";
#endif
#ifndef QUORVELIN_UNSHARE
  GTEST_SKIP() << "unshare is needed for a mount namespace of the run's own";
#else
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount /proc and bind its listings";
  unshare_ = QUORVELIN_UNSHARE;
  // As a container runtime binds a listing from a /proc of its own: the
  // mount it came from is gone before the run starts, so that no mount the
  // run can see shares its device.
  fs::create_directory(dir_ / "unseen-proc");
  fs::create_directory(dir_ / "bound");
  const struct {
    const char* listing;  ///< below the unseen /proc
    int descriptor;
  } cases[] = {{"$$/fd", 1}, {"$$/task/$$/fd", 10}};
  for (const auto& c : cases) {
    private_mounts_ = std::string("mount -t proc proc unseen-proc && mount --bind unseen-proc/") +
                      c.listing + " bound && umount unseen-proc";
    const Outcome probe = run_in(dir_, unshare_, {"unshare", "--mount", "/bin/sh", "-c",
                                                  private_mounts_ + " || exit 97"});
    if (probe.status != 0) {
      GTEST_SKIP() << "cannot bind a /proc listing in a mount namespace: " << probe.err;
    }
    SCOPED_TRACE(c.listing);
    expect_written_into({{"bound/" + std::to_string(c.descriptor), c.descriptor}});
  }
#endif
}

TEST_F(DescriptorRouteTest, NoSpareDescriptorToTellTheRunsListingChangesNothing) {
  // Below some limit on open files the run cannot tell whether a name in
  // /proc is its own descriptor; taken for a file there, the log would be
  // written over from its start. Refused instead, up to the limit where
  // the text follows the log's line.
  int lowest_success = -1, lowest_started = -1;
  for (rlim_t files = 3; files <= 16 && lowest_success < 0; ++files) {
    SCOPED_TRACE("open files " + std::to_string(files));
    write_file(log_, "log\n");
    const auto before = snapshot(dir_);
    Limits limits;
    limits.open_files = files;
    // A leak check at exit needs descriptors of its own.
    limits.environment = {"ASAN_OPTIONS=detect_leaks=0:exitcode=86"};
    const Outcome outcome = run_on("/proc/self/fd/1", 1, limits);
    // A dynamically linked build may not even get its libraries loaded.
    const bool started = outcome.err.find("error while loading shared libraries") == std::string::npos;
    if (started && lowest_started < 0) lowest_started = static_cast<int>(files);
    if (started && outcome.status == 0) {
      lowest_success = static_cast<int>(files);
      EXPECT_EQ(read_file(log_), "log\n" + new_text_);
    } else {
      if (started) {
        EXPECT_EQ(outcome.err, "can not open `/proc/self/fd/1'\n");
      }
      EXPECT_EQ(snapshot(dir_), before);
    }
  }
  EXPECT_GT(lowest_success, lowest_started);
}

TEST_F(DescriptorRouteTest, NamesInProcThatAreNotTheRunsDescriptorsAreNeverReplaced) {
  // A leading zero is no name of a descriptor there, and another process's
  // listing points to the files it has open: the log here, and a pipe at
  // each number the run may give a pipe of its own.
  write_file(log_, "log\n");
  Started other;
  {
    const OwnedFd log_fd(open(log_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_GE(log_fd.fd, 0);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    // Above the numbers it is given as, which would overwrite it.
    const OwnedFd write_end(fcntl(ends[1], F_DUPFD_CLOEXEC, 64));
    close(ends[1]);
    ASSERT_GE(write_end.fd, 0);
    Limits holding;
    holding.inherited = {{5, log_fd.fd}};
    for (int fd = 3; fd <= 12; ++fd) {
      if (fd != 5) holding.inherited.emplace_back(fd, write_end.fd);
    }
    other = start_in(dir_, "/bin/sleep", {"sleep", "60"}, holding);
  }
  ASSERT_GT(other.pid, 0);
  // Until the other process has its descriptors, its listing shows the
  // test's own.
  const fs::path listed = "/proc/" + std::to_string(other.pid) + "/fd/5";
  for (int tries = 0; tries < 500; ++tries) {
    std::error_code error;
    if (fs::read_symlink(listed, error) == fs::canonical(log_)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(fs::read_symlink(listed), fs::canonical(log_));
  const struct {
    std::string path;
    bool may_be_written;  ///< whether a write in place may take the text
  } cases[] = {
      {"/proc/self/fd/05", false},
      {"/proc/" + std::to_string(other.pid) + "/fd/5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    write_file(log_, "log\n");
    const ino_t inode = inode_of(log_);
    const auto before = snapshot(dir_);
    const Outcome outcome = run_on(c.path, 5);
    // Refused, or written over the file in place; never a new file renamed
    // over it, which the other process would no longer see.
    auto expected = before;
    if (c.may_be_written && outcome.status == 0) {
      expected["build.log"] = "file:" + new_text_;
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not open `" + c.path + "'\n");
    }
    EXPECT_EQ(snapshot(dir_), expected);
    EXPECT_EQ(inode_of(log_), inode);
  }
  kill(other.pid, SIGKILL);
  finish(other);
}

}  // namespace

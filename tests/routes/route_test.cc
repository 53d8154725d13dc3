// Which way the text reaches its output: into the run's own descriptor
// that a path names, in place where the directory refuses a new file or its
// rename, or through a new file renamed within the directory that the run
// opened, however long the path and wherever the directory moves.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "output_platform.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {


class RouteTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    new_text_ = reference_text();
  }
  std::string new_text_;
};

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
  /// the descriptor would put the text between the two.
  void expect_written_into(const std::vector<DescriptorPath>& cases) {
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
        outcome = generate({c.path}, limits);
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

TEST_F(RouteTest, PathAsLongAsTheShellWritesIsReplacedThere) {
  // The path fills PATH_MAX but for a short name; the new file's hidden
  // name is longer than that name, but only relative to the directory.
  fs::path deep = dir_;
  const auto room = [&] { return PATH_MAX - 1 - static_cast<int>(deep.string().size()) - 5; };
  while (room() > 200) deep /= std::string(100, 'd');
  deep /= std::string(static_cast<size_t>(room()), 'e');
  fs::create_directories(deep);
  const std::string path = (deep / "o.c").string();
  ASSERT_EQ(path.size(), static_cast<size_t>(PATH_MAX - 1));
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    if (existing) write_file(path, "old tables\n");
    const Outcome outcome = generate({path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(path), new_text_);
    EXPECT_EQ(snapshot(deep).size(), 1u);
    fs::remove(path);
  }
}

TEST_F(RouteTest, RunFinishesInTheDirectoryItOpenedWhereverThatMoves) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    fs::create_directory(dir_ / "sub");
    if (existing) write_file(dir_ / "sub" / "out.c", "old tables\n");
    // Held where the tables are about to be computed.
    const int when = call_number(dir_, QUORVELIN_BIN, kStreamSetup, Pick::kFirstOnNewFile,
                                 [&](const fs::path& dir) {
                                   if (existing) write_file(dir / "out.c", "old tables\n");
                                 });
    const Started run = start_held_at(dir_, QUORVELIN_BIN, "sub/out.c", kStreamSetup, when);
    ASSERT_GT(run.pid, 0);
    fs::rename(dir_ / "sub", dir_ / "moved");
    release(run);
    const Outcome outcome = finish(run);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{
                                  {"moved", "directory"}, {"moved/out.c", "file:" + new_text_}}));
    fs::remove_all(dir_ / "moved");
  }
}

TEST_F(RouteTest, LinkChangedWhileTheRunFollowsItCannotRedirectTheText) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The run finds where out.c leads, then opens out.c itself; in between
  // the link is pointed elsewhere. Neither file may be written. The run is
  // held at that open: the first open of the path itself, by its flags.
  write_file(dir_ / "a.c", "old a\n");
  write_file(dir_ / "b.c", "old b\n");
  fs::create_symlink("a.c", dir_ / "out.c");
  const std::string path = (dir_ / "out.c").string();
  const Syscall path_open = {"openat", SYS_openat, -1, O_WRONLY | O_NOCTTY | O_CLOEXEC};
  const Started run = start_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, path,
             {"-P", path, "-e", "trace=openat", "-e", held_at(path_open, 1, Hold::kBeforeTheCall)}));
  ASSERT_TRUE(wait_held_in(run.pid, path_open));
  fs::remove(dir_ / "out.c");
  fs::create_symlink("b.c", dir_ / "out.c");
  const auto expected = snapshot(dir_);
  release(run);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.status, 1);
  // strace notes where -P's link led; the rest is the program's.
  std::string err = outcome.err;
  if (err.rfind("strace: ", 0) == 0) err.erase(0, err.find('\n') + 1);
  EXPECT_EQ(err, "can not open `" + path + "'\n");
  EXPECT_EQ(snapshot(dir_), expected);
}

/// Sets or clears a directory's inode flags (chattr +a, +i); false if the
/// file system or the user cannot.
bool set_flags(const fs::path& dir, int flags) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int current = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
  current = (current & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
  close(fd);
  return done;
}

class RefusingDirectoryTest : public RouteTest {
 protected:
  void TearDown() override {
    // The flags would keep the scratch directory from being removed.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.is_directory()) set_flags(entry.path(), 0);
    }
    for (const fs::path& mount : mounts_) umount2(mount.c_str(), MNT_DETACH);
    RouteTest::TearDown();
  }
  std::vector<fs::path> mounts_;
};

class FlaggedDirectoryTest : public RefusingDirectoryTest {
 protected:
  /// Checks that a file in a directory with `flag` is written in place,
  /// `left` other files beside it.
  void expect_written_in_place(const char* name, int flag, std::size_t left = 0) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can set a directory's " << name << " flag";
    const fs::path dir = dir_ / name;
    fs::create_directory(dir);
    // Longer than the text, so that the old tail must be cut off.
    write_file(dir / "out.c", std::string(20000, 'x'));
    const ino_t inode = inode_of(dir / "out.c");
    if (!set_flags(dir, flag)) GTEST_SKIP() << "this file system takes no " << name << " flag";
    const Outcome outcome = generate({(dir / "out.c").string()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "out.c"), new_text_);
    EXPECT_EQ(inode_of(dir / "out.c"), inode);
    EXPECT_EQ(snapshot(dir).size(), 1 + left);
  }
};

TEST_F(FlaggedDirectoryTest, ImmutableDirectoryHasTheFileWrittenInPlace) {
  expect_written_in_place("immutable", FS_IMMUTABLE_FL);
}

TEST_F(FlaggedDirectoryTest, AppendOnlyDirectoryHasTheFileWrittenInPlace) {
#ifdef QUORVELIN_LINUX_OUTPUT
  expect_written_in_place("append-only", FS_APPEND_FL);
#else
  // The POSIX build cannot read the flag, but sees that the directory keeps
  // the empty probe it made for a default ACL, which stays behind.
  expect_written_in_place("append-only", FS_APPEND_FL, 1);
#endif
}

TEST_F(RefusingDirectoryTest, FailedWriteInPlaceCutsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a directory immutable";
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const fs::path dir = dir_ / "immutable";
  fs::create_directory(dir);
  const std::string old_text(20000, 'x');
  write_file(dir / "out.c", old_text);
  if (!set_flags(dir, FS_IMMUTABLE_FL)) GTEST_SKIP() << "this file system takes no immutable flag";
  const Outcome outcome =
      run_in(dir_, QUORVELIN_STRACE,
             traced(QUORVELIN_BIN, (dir / "out.c").string(),
                    {"-P", (dir / "out.c").string(), "-e", "trace=write", "-e",
                     "inject=write:error=ENOSPC"}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "can not write `" + (dir / "out.c").string() + "'\n");
  EXPECT_EQ(read_file(dir / "out.c"), old_text);
}

TEST_F(RefusingDirectoryTest, FileMountedOverTheTargetIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can bind-mount a file";
#ifndef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the POSIX build cannot tell a mount from the same file system";
#endif
  // As containers mount single files: from the same file system.
  write_file(dir_ / "source.c", "old tables\n");
  write_file(dir_ / "out.c", "covered\n");
  if (mount((dir_ / "source.c").c_str(), (dir_ / "out.c").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a file here";
  }
  mounts_.push_back(dir_ / "out.c");
  const Outcome outcome = generate({"out.c"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(dir_ / "out.c"), new_text_);
  EXPECT_EQ(read_file(dir_ / "source.c"), new_text_);  // the same file
  EXPECT_EQ(snapshot(dir_).size(), 2u);
}

}  // namespace

// A directory that refuses a new file or its rename, by its flags or by a
// file mounted over the target, has the file written in place.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_platform.h"
#include "program_runner.h"
#include "route_fixture.h"
#include "traced_run.h"

namespace {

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

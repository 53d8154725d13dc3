// Where no new file can replace the target, the file is written in place:
// a failed write there cuts nothing, and a file mounted over the target is
// written in place too. Directories' flags: flagged_directory_test.cc.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "program_runner.h"
#include "refusing_directory_fixture.h"
#include "traced_run.h"

namespace {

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

TEST_F(RefusingDirectoryTest, FileOnAnOverlayOfTwoFileSystemsIsReplaced) {
  // With the layers on two file systems (and the kernel's default xino=off),
  // a file shows another device than its directory, but is no mount point:
  // it is replaced like any other, and its other name keeps the old text.
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount an overlay";
#ifndef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the POSIX build takes a file on another device for a mount point";
#endif
  for (const char* layer : {"lower", "upper"}) {
    const fs::path mount_point = dir_ / layer;
    fs::create_directory(mount_point);
    if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    mounts_.push_back(mount_point);
  }
  fs::create_directory(dir_ / "lower/files");
  fs::create_directory(dir_ / "upper/files");
  fs::create_directory(dir_ / "upper/work");
  fs::create_directory(dir_ / "merged");
  const std::string options = "lowerdir=" + (dir_ / "lower/files").string() +
                              ",upperdir=" + (dir_ / "upper/files").string() +
                              ",workdir=" + (dir_ / "upper/work").string() + ",xino=off";
  if (mount("overlay", (dir_ / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);
  }
  mounts_.push_back(dir_ / "merged");
  const fs::path target = dir_ / "merged/out.c";
  write_file(target, "old tables\n");
  fs::create_hard_link(target, dir_ / "merged/other-name.c");
  if (status_of(target).st_dev == status_of(dir_ / "merged").st_dev) {
    GTEST_SKIP() << "this overlay shows its files on the directory's device";
  }
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx entry {};
  if (statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, 0, &entry) != 0 ||
      (entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) {
    GTEST_SKIP() << "this kernel does not tell a mount point through statx (Linux 5.8 and later do)";
  }
#else
  GTEST_SKIP() << "these headers have no STATX_ATTR_MOUNT_ROOT";
#endif
  const Outcome outcome = generate({target.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(target), new_text_);
  EXPECT_EQ(read_file(dir_ / "merged/other-name.c"), "old tables\n");
}

}  // namespace

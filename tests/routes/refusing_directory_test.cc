// Where no new file can replace the target, the file is written in place:
// a failed write there cuts nothing, and a file mounted over the target is
// written in place too. Directories' flags: flagged_directory_test.cc.
#include <linux/fs.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace

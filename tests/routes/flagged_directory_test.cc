// A directory with the immutable or append-only flag has the file written
// in place.
#include <linux/fs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"
#include "refusing_directory_fixture.h"

namespace {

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

}  // namespace

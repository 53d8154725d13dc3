// The name a path finally leads to through its symbolic links.
#include "link_target.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "program_runner.h"

namespace {

// The tests use relative paths, so the fixture moves the whole process into the scratch directory
// and builds one tree of links there.
class FinalTargetTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    fs::create_directories("d/e");
    write_file("d/e/file.c", "x");
    fs::create_symlink("e/file.c", "d/to-file");     // relative to d
    fs::create_symlink("d/to-file", "chain");
    fs::create_symlink(dir_ / "d" / "e", "absolute-dir");
    fs::create_symlink(dir_ / "d" / "e" / "file.c", "d/absolute");
    fs::create_symlink("../missing.c", "d/dangling");
    fs::create_symlink("loop-b", "loop-a");
    fs::create_symlink("loop-a", "loop-b");
    fs::create_symlink("nowhere/", "to-slash");
  }
  void TearDown() override {
    // The process has to leave the directory before the base class removes it.
    ASSERT_EQ(chdir("/"), 0);
    ScratchDirTest::TearDown();
  }
};

// The expected text is a link's own text joined to the link's directory and not tidied: "chain"
// gives "d/to-file", whose text "e/file.c" is taken from d and gives "d/e/file.c". In the same way
// "d/dangling" keeps its ".." in the result.
TEST_F(FinalTargetTest, FollowsEachLinkFromItsOwnDirectory) {
  const struct {
    std::string path;
    std::string target;
  } cases[] = {
      {"d/e/file.c", "d/e/file.c"},          // no link
      {"new.c", "new.c"},                    // nothing there yet
      {"chain", "d/e/file.c"},               // a chain, relative at each step
      {"d/absolute", (dir_ / "d" / "e" / "file.c").string()},
      {"d/dangling", "d/../missing.c"},      // dangling: where it would be made
      {"absolute-dir/file.c", "absolute-dir/file.c"},  // only the last name is followed
      {"d/e/", "d/e/"},                      // a directory is what it is
  };
  for (const auto& c : cases) {
    char target[PATH_MAX];
    ASSERT_TRUE(final_target(c.path.c_str(), target, sizeof target)) << c.path;
    EXPECT_EQ(target, c.target) << c.path;
  }
}

// A trailing slash is refused whether it is in the given path or comes from a link's text, as with
// "to-slash". The last path has PATH_MAX bytes, which leaves no room for the terminator.
TEST_F(FinalTargetTest, RefusesWhatCannotNameAFile) {
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"", ENOENT},
      {"new-dir/", EISDIR},
      {"to-slash", EISDIR},
      {"loop-a", ELOOP},
      {"d/e/file.c/x", ENOTDIR},
      {std::string(PATH_MAX, 'n'), ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    char target[PATH_MAX];
    // Cleared first, so that a value left by an earlier case cannot pass for this one's.
    errno = 0;
    EXPECT_FALSE(final_target(c.path.c_str(), target, sizeof target)) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
}

TEST_F(FinalTargetTest, ResultMustFitTheBufferWithItsTerminator) {
  fs::create_symlink("seven.c", "fits");     // 7 bytes and the terminator
  fs::create_symlink("eight.cc", "big");
  const struct {
    const char* path;
    bool fits;
  } cases[] = {
      {"seven.c", true}, {"eight.cc", false}, {"fits", true}, {"big", false},
  };
  for (const auto& c : cases) {
    // Eight bytes hold "seven.c" and its terminator exactly, while "eight.cc" needs nine.
    char small[8];
    errno = 0;
    EXPECT_EQ(final_target(c.path, small, sizeof small), c.fits) << c.path;
    if (c.fits) {
      EXPECT_STREQ(small, "seven.c");
    } else {
      EXPECT_EQ(errno, ENAMETOOLONG) << c.path;
    }
  }
}

}  // namespace

// Where a path finally leads through its symbolic links.
#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "output_platform.h"
#include "program_runner.h"

namespace {

/// The device and inode of a directory, to compare descriptors by.
std::pair<dev_t, ino_t> identity(int fd) {
  // Zeroed, so that a failed fstat still returns a defined pair. The check is an EXPECT because
  // gtest's ASSERT macros need a function that returns void.
  struct stat st {};
  EXPECT_EQ(fstat(fd, &st), 0);
  return {st.st_dev, st.st_ino};
}

// stat follows links, so a path through a linked directory gives the identity of the real one.
std::pair<dev_t, ino_t> identity(const fs::path& dir) {
  struct stat st {};
  EXPECT_EQ(stat(dir.c_str(), &st), 0) << dir;
  return {st.st_dev, st.st_ino};
}

// Relative paths and link texts are resolved from the working directory, so each test runs inside
// its scratch directory.
class PlaceTest : public ScratchDirTest {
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
    fs::create_symlink("d/..", "to-dot-dot");
  }
  void TearDown() override {
    // Leaves the directory before it is removed.
    ASSERT_EQ(chdir("/"), 0);
    ScratchDirTest::TearDown();
  }
};

// The directory is checked by identity and not by its text, as a Place holds an open descriptor
// for it: "chain" leads through "d/to-file" to the directory d/e and the name "file.c".
TEST_F(PlaceTest, FollowsEachLinkFromItsOwnDirectory) {
  const struct {
    std::string path;
    std::string dir;  // below the scratch directory
    std::string name;
  } cases[] = {
      {"d/e/file.c", "d/e", "file.c"},    // no link
      {"new.c", "", "new.c"},             // nothing there yet
      {"chain", "d/e", "file.c"},         // a chain, relative at each step
      {"d/absolute", "d/e", "file.c"},
      {"d/dangling", "", "missing.c"},    // dangling: where it would be made
      {"absolute-dir/file.c", "d/e", "file.c"},  // a linked directory on the way
      {(dir_ / "d" / "e" / "file.c").string(), "d/e", "file.c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Place place;
    ASSERT_TRUE(find_place(c.path.c_str(), &place));
    // A descriptor of -1 marks a place that is a name in a directory.
    EXPECT_EQ(place.descriptor, -1);
    EXPECT_EQ(identity(place.dir_fd), identity(dir_ / c.dir));
    EXPECT_STREQ(place.name, c.name.c_str());
    // On success the caller owns dir_fd and has to close it.
    close(place.dir_fd);
  }
}

TEST_F(PlaceTest, RefusesWhatCannotNameAFile) {
  // A trailing slash gives EISDIR where the directory exists, as with "d/", and ENOENT where it
  // does not, as with "new-dir/" or the target of "to-slash". A path ending in ".." is refused
  // also when a link supplies that ending.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"", EISDIR},
      {"d/", EISDIR},
      {"new-dir/", ENOENT},
      {"to-slash", ENOENT},
      {"d/..", EISDIR},
      {"to-dot-dot", EISDIR},
      {"loop-a", ELOOP},
      {"d/e/file.c/x", ENOTDIR},
      {"missing/x.c", ENOENT},
      {std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Place place;
    errno = 0;
    EXPECT_FALSE(find_place(c.path.c_str(), &place));
    EXPECT_EQ(errno, c.error);
    // A refusal leaves no directory open, so there is nothing to close.
    EXPECT_EQ(place.dir_fd, -1);
  }
}

TEST_F(PlaceTest, NamesUpToTheLimitFitWhateverTheirDirectory) {
  // A path near PATH_MAX that the kernel still accepts, with a name of
  // NAME_MAX bytes at its end.
  fs::path deep = dir_;
  while (deep.string().size() < PATH_MAX - 2 * NAME_MAX) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  // With Linux's limits of 4096 and 255, the loop ends with a directory path of at most 3585 + 201
  // = 3786 bytes. The slash and the name add 256, giving 4042, still below PATH_MAX.
  const std::string path = (deep / std::string(NAME_MAX, 'n')).string();
  ASSERT_LT(path.size(), static_cast<size_t>(PATH_MAX));
  Place place;
  ASSERT_TRUE(find_place(path.c_str(), &place));
  EXPECT_EQ(identity(place.dir_fd), identity(deep));
  EXPECT_EQ(std::string(place.name), std::string(NAME_MAX, 'n'));
  close(place.dir_fd);
}

TEST_F(PlaceTest, PathsToTheRunsOwnDescriptorsNameThem) {
  struct Case {
    std::string path;
    int descriptor;
  };
  std::vector<Case> cases = {{"/dev/stdout", 1}, {"/dev/stderr", 2}, {"/dev/fd/7", 7}};
#ifdef QUORVELIN_LINUX_OUTPUT
  fs::create_symlink("/dev/stdout", "to-stdout");
  fs::create_symlink("/proc/self/fd/3", "to-fd-3");
  const std::vector<Case> through_proc = {
      {"/proc/self/fd/12", 12},
      {"/proc/" + std::to_string(getpid()) + "/fd/5", 5},
      {"to-stdout", 1},
      {"to-fd-3", 3},
  };
  cases.insert(cases.end(), through_proc.begin(), through_proc.end());
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Place place;
    ASSERT_TRUE(find_place(c.path.c_str(), &place));
    EXPECT_EQ(place.descriptor, c.descriptor);
    // Here the result is the descriptor number alone: no directory is opened and none needs
    // closing.
    EXPECT_EQ(place.dir_fd, -1);
  }
  // A file named like a descriptor elsewhere is a file.
  write_file("d/1", "x");
  Place place;
  ASSERT_TRUE(find_place("d/1", &place));
  EXPECT_EQ(place.descriptor, -1);
  EXPECT_STREQ(place.name, "1");
  close(place.dir_fd);
}

}  // namespace

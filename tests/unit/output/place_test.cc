// Where a path finally leads through its symbolic links.
#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

/// The device and inode of a directory, to compare descriptors by.
std::pair<dev_t, ino_t> identity(int fd) {
  struct stat st {};
  EXPECT_EQ(fstat(fd, &st), 0);
  return {st.st_dev, st.st_ino};
}

std::pair<dev_t, ino_t> identity(const fs::path& dir) {
  struct stat st {};
  EXPECT_EQ(stat(dir.c_str(), &st), 0) << dir;
  return {st.st_dev, st.st_ino};
}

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
    ASSERT_EQ(chdir("/"), 0);
    ScratchDirTest::TearDown();
  }
};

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
    EXPECT_EQ(place.descriptor, -1);
    EXPECT_FALSE(place.in_proc);
    EXPECT_EQ(identity(place.dir_fd), identity(dir_ / c.dir));
    EXPECT_STREQ(place.name, c.name.c_str());
    close(place.dir_fd);
  }
}

TEST_F(PlaceTest, RefusesWhatCannotNameAFile) {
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
    EXPECT_EQ(place.dir_fd, -1);
  }
}

TEST_F(PlaceTest, NamesUpToTheLimitFitWhateverTheirDirectory) {
  // A path near PATH_MAX that the kernel still accepts, with a name of
  // NAME_MAX bytes at its end.
  fs::path deep = dir_;
  while (deep.string().size() < PATH_MAX - 2 * NAME_MAX) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  const std::string path = (deep / std::string(NAME_MAX, 'n')).string();
  ASSERT_LT(path.size(), static_cast<size_t>(PATH_MAX));
  Place place;
  ASSERT_TRUE(find_place(path.c_str(), &place));
  EXPECT_EQ(identity(place.dir_fd), identity(deep));
  EXPECT_EQ(std::string(place.name), std::string(NAME_MAX, 'n'));
  close(place.dir_fd);
}

TEST_F(PlaceTest, PathsToTheRunsOwnDescriptorsNameThem) {
  // Numbers with a zero and a nine in them, and of two digits.
  const std::string pid = std::to_string(getpid());
  fs::create_symlink("/dev/stdout", "to-stdout");
  fs::create_symlink("/proc/self/fd/3", "to-fd-3");
  struct Case {
    std::string path;
    int descriptor;
  };
  std::vector<Case> cases = {
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/stdin", 0},
      {"/dev/fd/7", 7},
      {"/dev/fd/10", 10},
      {"//dev/stdout", 1},
      {"/dev/./stdout", 1},
      {"/dev/../dev/stderr", 2},
      {"to-stdout", 1},
      {"to-fd-3", 3},
      {"/proc/self/fd/12", 12},
      {"/proc/self/fd/0", 0},
      {"/proc/" + pid + "/fd/9", 9},
  };
#ifdef QUORVELIN_LINUX_OUTPUT
  // The run's thread has a listing of its own; the run has no other thread.
  const std::vector<Case> thread_tables = {
      {"/proc/thread-self/fd/19", 19},
      {"/proc/self/task/" + pid + "/fd/10", 10},
      {"/proc/" + pid + "/task/" + pid + "/fd/90", 90},
  };
  cases.insert(cases.end(), thread_tables.begin(), thread_tables.end());
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Place place;
    ASSERT_TRUE(find_place(c.path.c_str(), &place));
    EXPECT_EQ(place.descriptor, c.descriptor);
    EXPECT_EQ(place.dir_fd, -1);
    EXPECT_FALSE(place.in_proc);
  }
  // A file named like a descriptor elsewhere is a file, and so is the file
  // that a link named like one leads to, even when that descriptor is open
  // on the very file.
  write_file("d/1", "x");
  const int open_file = open("d/e/file.c", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(open_file, 0);
  const std::string link = "d/" + std::to_string(open_file);
  fs::create_symlink("e/file.c", link);
  const struct {
    std::string path;
    std::string dir;
    std::string name;
  } files[] = {{"d/1", "d", "1"}, {link, "d/e", "file.c"}};
  for (const auto& c : files) {
    SCOPED_TRACE(c.path);
    Place place;
    EXPECT_TRUE(find_place(c.path.c_str(), &place));
    EXPECT_EQ(place.descriptor, -1);
    EXPECT_FALSE(place.in_proc);
    EXPECT_STREQ(place.name, c.name.c_str());
    if (place.dir_fd >= 0) {
      EXPECT_EQ(identity(place.dir_fd), identity(dir_ / c.dir));
      close(place.dir_fd);
    }
  }
  close(open_file);
}

TEST_F(PlaceTest, NamesInProcAreKeptAsTheyAre) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "this system has no /proc";
  // Another process's descriptors: each a link to the file that the
  // process has open, which this one may not name by the link's text.
  write_file("other.log", "x");
  const OwnedFd file(open("other.log", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(file.fd, 0);
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t other = fork();
  if (other == 0) {
    dup2(file.fd, 5);
    close(hold[1]);
    char byte;
    _exit(read(hold[0], &byte, 1) == 0 ? 0 : 1);  // until the test is done
  }
  close(hold[0]);
  ASSERT_GT(other, 0);
  const std::string other_table = "/proc/" + std::to_string(other) + "/fd";
  const struct {
    std::string path;
    std::string dir;
    std::string name;
  } cases[] = {
      {other_table + "/5", other_table, "5"},
      {"/proc/self/status", "/proc/self", "status"},
      {"/proc/mounts", "/proc", "mounts"},  // a link to self/mounts
      {"/proc/self/fd/05", "/proc/self/fd", "05"},  // no name of a descriptor
      {"/dev/fd/012", "/proc/self/fd", "012"},
  };
  // In a function of its own, so that a failed assertion still lets the
  // other process go.
  [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      Place place;
      ASSERT_TRUE(find_place(c.path.c_str(), &place));
      EXPECT_EQ(place.descriptor, -1);
      EXPECT_TRUE(place.in_proc);
      EXPECT_STREQ(place.name, c.name.c_str());
      ASSERT_GE(place.dir_fd, 0);
      EXPECT_EQ(identity(place.dir_fd), identity(fs::path(c.dir)));
      close(place.dir_fd);
    }
  }();
  close(hold[1]);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, 0), other);
}

}  // namespace

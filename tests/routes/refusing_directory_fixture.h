// The fixture of the tests of directories that refuse a new file.
#ifndef QUORVELIN_TESTS_ROUTES_REFUSING_DIRECTORY_FIXTURE_H_
#define QUORVELIN_TESTS_ROUTES_REFUSING_DIRECTORY_FIXTURE_H_

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <vector>

#include "program_runner.h"
#include "route_fixture.h"

/// Sets or clears a directory's inode flags (chattr +a, +i); false if the
/// file system or the user cannot.
inline bool set_flags(const fs::path& dir, int flags) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int current = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
  current = (current & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
  close(fd);
  return done;
}

/// Directories whose flags or mounts are undone after each test.
class RefusingDirectoryTest : public RouteTest {
 protected:
  void TearDown() override {
    // The flags would keep the scratch directory from being removed.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.is_directory()) set_flags(entry.path(), 0);
    }
    // The last first: a mount may lie on an earlier one.
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
      umount2(mount->c_str(), MNT_DETACH);
    }
    RouteTest::TearDown();
  }
  std::vector<fs::path> mounts_;
};

#endif  // QUORVELIN_TESTS_ROUTES_REFUSING_DIRECTORY_FIXTURE_H_

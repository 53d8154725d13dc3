// A small file system with no room left for the new file, its inodes or
// its blocks used up: the run fails with "can not open" before anything is
// computed and leaves the target and everything beside it as it was. A
// file written in place there, or past a file-size limit, keeps its old
// text whole.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "linked_target.h"
#include "program_runner.h"

namespace {

/// Why a small file system cannot be mounted here, or empty if it can.
std::string mounting_unavailable() {
  if (geteuid() != 0) return "only root can mount the small file systems";
#if !defined(QUORVELIN_MOUNT) || !defined(QUORVELIN_MKFS_EXT4)
  return "mount or mkfs.ext4 was not found when the tests were configured";
#else
  return "";
#endif
}

/// Creates files in `dir` until the file system refuses, then fills what is
/// left of its blocks, if `inodes` is set; otherwise fills the blocks only.
void fill(const fs::path& dir, bool inodes) {
  if (inodes) {
    for (int i = 0;; ++i) {
      const int fd = open((dir / std::string("f").append(std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) break;
      close(fd);
    }
  }
  const int fd = open((dir / "f-blocks").c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return;  // no inode for it: the blocks are filled below
  const std::string block(4096, 'b');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // Whatever part of a block is left.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

class FullFileSystemTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (const std::string why = mounting_unavailable(); !why.empty()) GTEST_SKIP() << why;
    mount_point_ = dir_ / "fs";
    fs::create_directory(mount_point_);
  }
  void TearDown() override {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    ScratchDirTest::TearDown();
  }

  /// Mounts a small ext4 image, or a small tmpfs, on mount_point_.
  bool mount_small(bool ext4) {
    if (ext4) {
#if defined(QUORVELIN_MOUNT) && defined(QUORVELIN_MKFS_EXT4)
      // A file of its own each time: a loop device detached lazily may
      // still write an earlier file system out to its image.
      const fs::path image = dir_ / ("image" + std::to_string(++images_));
      {
        std::ofstream(image).close();
      }
      fs::resize_file(image, 1 << 20);
      // No blocks reserved for root, which the tests run as; few inodes.
      const Outcome made = run_in(dir_, QUORVELIN_MKFS_EXT4,
                                  {"mkfs.ext4", "-q", "-F", "-m", "0", "-N", "16", image.string()});
      if (made.status != 0) return false;
      const Outcome mounted = run_in(dir_, QUORVELIN_MOUNT,
                                     {"mount", "-o", "loop", image.string(), mount_point_.string()});
      mounted_ = mounted.status == 0;
#endif
    } else {
      mounted_ = mount("tmpfs", mount_point_.c_str(), "tmpfs", 0,
                       "size=256k,nr_inodes=16") == 0;
    }
    return mounted_;
  }

  fs::path mount_point_;
  bool mounted_ = false;
  int images_ = 0;
};

TEST_F(FullFileSystemTest, NoRoomForTheNewFileChangesNothing) {
  const struct {
    const char* name;
    bool ext4;
    bool inodes;  ///< whether the inodes are used up too, not only the blocks
    const char* message;
  } cases[] = {
      // No new file can be made: refused before the tables are computed.
      {"ext4 without inodes or blocks", true, true, "can not open"},
      {"tmpfs without inodes or blocks", false, true, "can not open"},
      // The new file is made but its text finds no room: removed again.
      {"ext4 without blocks", true, false, "can not write"},
      {"tmpfs without blocks", false, false, "can not write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!mount_small(c.ext4)) GTEST_SKIP() << "cannot mount a small " << (c.ext4 ? "ext4" : "tmpfs");
    linked_target(mount_point_);
    fill(mount_point_, c.inodes);
    const auto before = snapshot(mount_point_);
    const fs::path target = mount_point_ / "out.c";
    const Outcome outcome = generate({target.string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string(c.message) + " `" + target.string() + "'\n");
    EXPECT_EQ(snapshot(mount_point_), before);
    ASSERT_EQ(umount2(mount_point_.c_str(), MNT_DETACH), 0);
    mounted_ = false;
  }
}

TEST_F(FullFileSystemTest, FileWrittenInPlaceWithoutRoomKeepsItsText) {
  // Bind-mounted on itself, the target is written in place, where the
  // build sees such mounts; the POSIX build makes a new file instead, whose
  // text finds no room either. The new text needs a block more than the
  // old one has: on a full disk, or under a file-size limit below its
  // length, which not every file system's reservation of room checks.
  for (const bool ext4 : {true, false}) {
    for (const bool limited : {false, true}) {
      SCOPED_TRACE(std::string(ext4 ? "ext4" : "tmpfs") +
                   (limited ? ", a file-size limit" : ", no room left"));
      if (!mount_small(ext4)) GTEST_SKIP() << "cannot mount a small " << (ext4 ? "ext4" : "tmpfs");
      const fs::path target = mount_point_ / "out.c";
      write_file(target, "old tables\n");
      ASSERT_EQ(mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0);
      Limits limits;
      if (limited) {
        limits.file_size = 4096;
      } else {
        fill(mount_point_, false);
      }
      const Outcome outcome = generate({target.string()}, limits);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not write `" + target.string() + "'\n");
      EXPECT_EQ(read_file(target), "old tables\n");
      ASSERT_EQ(umount2(target.c_str(), MNT_DETACH), 0);
      ASSERT_EQ(umount2(mount_point_.c_str(), MNT_DETACH), 0);
      mounted_ = false;
    }
  }
}

}  // namespace

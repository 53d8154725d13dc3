// File systems that keep no Unix modes, and show every file with one of
// their own (ntfs-3g, exFAT through FUSE): a run replaces a file there as
// on any other, taking that mode for no sign of a default ACL.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "program_runner.h"

namespace {

class ModelessFileSystemTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "only root can mount the file systems";
#ifndef QUORVELIN_MOUNT
    GTEST_SKIP() << "mount was not found when the tests were configured";
#endif
    mount_point_ = dir_ / "fs";
    fs::create_directory(mount_point_);
  }
  void TearDown() override {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    ScratchDirTest::TearDown();
  }

  /// Makes an image with `mkfs` and mounts it as `type` on mount_point_;
  /// empty, or why not.
  std::string mount_image(const char* mkfs, const std::vector<std::string>& mkfs_args,
                          const char* type) {
#ifdef QUORVELIN_MOUNT
    const fs::path image = dir_ / (std::string(type) + ".img");
    {
      std::ofstream(image).close();
    }
    fs::resize_file(image, 8 << 20);
    std::vector<std::string> args = mkfs_args;
    args.push_back(image.string());
    const Outcome made = run_in(dir_, mkfs, args);
    if (made.status != 0) return std::string(args[0]) + " failed: " + made.err;
    const Outcome mounted = run_in(
        dir_, QUORVELIN_MOUNT,
        {"mount", "-o", "loop", "-t", type, image.string(), mount_point_.string()});
    if (mounted.status != 0) return "cannot mount " + std::string(type) + ": " + mounted.err;
    mounted_ = true;
    return "";
#else
    (void)mkfs, (void)mkfs_args, (void)type;
    return "mount was not found";
#endif
  }

  fs::path mount_point_;
  bool mounted_ = false;
};

TEST_F(ModelessFileSystemTest, ExistingFileIsReplaced) {
  const struct {
    const char* type;
    const char* mkfs;  ///< empty where it was not found
    std::vector<std::string> mkfs_args;
  } file_systems[] = {
#ifdef QUORVELIN_MKNTFS
      {"ntfs-3g", QUORVELIN_MKNTFS, {"mkntfs", "-q", "-F", "-f"}},
#else
      {"ntfs-3g", "", {}},
#endif
#ifdef QUORVELIN_MKFS_EXFAT
      {"exfat-fuse", QUORVELIN_MKFS_EXFAT, {"mkfs.exfat"}},
#else
      {"exfat-fuse", "", {}},
#endif
  };
  const std::string new_text = reference_text();
  std::string skipped;
  for (const auto& f : file_systems) {
    SCOPED_TRACE(f.type);
    const std::string why =
        *f.mkfs == '\0' ? std::string("its mkfs was not found when the tests were configured")
                        : mount_image(f.mkfs, f.mkfs_args, f.type);
    if (!why.empty()) {
      skipped += std::string(f.type) + ": " + why + "; ";
      continue;
    }
    const fs::path target = mount_point_ / "out.c";
    write_file(target, "old tables\n");
    // The old file as it was, which a write in place would change.
    const OwnedFd old_file(open(target.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(old_file.fd, 0);
    const Outcome outcome = generate({target.string()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read_file(target), new_text);
    char old_text[64] = {};
    EXPECT_EQ(pread(old_file.fd, old_text, sizeof old_text - 1, 0), 11);
    EXPECT_STREQ(old_text, "old tables\n");
    // Nothing else beside it; FUSE keeps the old file, still open here,
    // under a name of its own.
    for (const auto& entry : snapshot(mount_point_)) {
      if (entry.first.rfind(".fuse_hidden", 0) == 0) continue;
      EXPECT_EQ(entry.first, "out.c");
    }
    ASSERT_EQ(umount2(mount_point_.c_str(), MNT_DETACH), 0);
    mounted_ = false;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace

// Failures to make or set up the new file, met for real where that is
// cheap: a full file system, no spare descriptor, an error injected into a
// system call. Each fails at once with "can not open", before anything is
// computed, and leaves the target and everything beside it as it was;
// none falls back to writing the file in place.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "traced_run.h"

namespace {

/// The target with a second hard link, whose content a fallback to writing
/// in place would change too.
void linked_target(const fs::path& dir) {
  write_file(dir / "out.c", "old tables\n");
  fs::create_hard_link(dir / "out.c", dir / "other-name.c");
}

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

class SetupFailureTest : public ScratchDirTest {};

TEST_F(SetupFailureTest, NoSpareDescriptorForTheNewFileChangesNothing) {
  // Below some limit on open files the new file cannot be made; at that
  // limit and above it the run replaces the file. No limit gets anything
  // in between.
  const std::string new_text = reference_text();
  int lowest_success = -1, lowest_started = -1;
  for (rlim_t files = 3; files <= 16 && lowest_success < 0; ++files) {
    SCOPED_TRACE("open files " + std::to_string(files));
    linked_target(dir_);
    const auto before = snapshot(dir_);
    Limits limits;
    limits.open_files = files;
    // A leak check at exit needs descriptors of its own.
    limits.environment = {"ASAN_OPTIONS=detect_leaks=0:exitcode=86"};
    const Outcome outcome = generate({"out.c"}, limits);
    // A dynamically linked build may not even get its libraries loaded.
    const bool started = outcome.err.find("error while loading shared libraries") == std::string::npos;
    if (started && lowest_started < 0) lowest_started = static_cast<int>(files);
    if (!started) {
      EXPECT_EQ(snapshot(dir_), before);
    } else if (outcome.status == 0) {
      lowest_success = static_cast<int>(files);
      EXPECT_EQ(read_file(dir_ / "out.c"), new_text);
      EXPECT_EQ(read_file(dir_ / "other-name.c"), "old tables\n");
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, "can not open `out.c'\n");
      EXPECT_EQ(snapshot(dir_), before);
    }
    fs::remove(dir_ / "out.c");
    fs::remove(dir_ / "other-name.c");
  }
  EXPECT_GT(lowest_success, lowest_started);
}

/// A system call made to fail with an error.
struct Injection {
  const char* name;  // cppcheck-suppress unusedStructMember ; names the case
  Syscall call;
  const char* error;
  Pick pick;
  enum Target { kExisting, kNew, kLink, kOthersFile } target;
};

const Injection kInjections[] = {
    {"create: no space", {"openat", SYS_openat}, "ENOSPC", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: quota", {"openat", SYS_openat}, "EDQUOT", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: no descriptor", {"openat", SYS_openat}, "EMFILE", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: file table full", {"openat", SYS_openat}, "ENFILE", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create: I/O error", {"openat", SYS_openat}, "EIO", Pick::kFirstOnNewFile, Injection::kExisting},
    {"create of a new target: I/O error", {"openat", SYS_openat}, "EIO", Pick::kFirstOnNewFile, Injection::kNew},
    {"stat", {"newfstatat", SYS_newfstatat}, "EIO", Pick::kFirstAfterLoading, Injection::kExisting},
    {"readlink", {"readlinkat", SYS_readlinkat}, "EIO", Pick::kFirstAfterLoading, Injection::kLink},
#ifdef QUORVELIN_HAVE_LIBACL
    {"permissions", {"fsetxattr", SYS_fsetxattr}, "EIO", Pick::kFirstAfterLoading, Injection::kExisting},
#else
    {"permissions", {"fchmod", SYS_fchmod}, "EIO", Pick::kFirstAfterLoading, Injection::kExisting},
#endif
    {"owner", {"fchown", SYS_fchown}, "EIO", Pick::kFirstAfterLoading, Injection::kOthersFile},
};

TEST_F(SetupFailureTest, FailedSystemCallsWhileSettingUpChangeNothing) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const Injection& injection : kInjections) {
    SCOPED_TRACE(std::string(injection.name) + ": " + injection.call.name + " " + injection.error);
    // Only root can make a file of another user's.
    if (injection.target == Injection::kOthersFile && geteuid() != 0) continue;
    const auto arrange = [&](const fs::path& dir) {
      switch (injection.target) {
        case Injection::kExisting: linked_target(dir); break;
        case Injection::kNew: break;
        case Injection::kLink:
          linked_target(dir);
          fs::rename(dir / "out.c", dir / "target.c");
          fs::create_symlink("target.c", dir / "out.c");
          break;
        case Injection::kOthersFile:
          linked_target(dir);
          EXPECT_EQ(chown((dir / "out.c").c_str(), 65534, 65534), 0);
          break;
      }
    };
    const int when = call_number(dir_, QUORVELIN_BIN, injection.call, injection.pick, arrange);
    ASSERT_GT(when, 0);
    arrange(dir_);
    const auto before = snapshot(dir_);
    const Outcome outcome = run_in(
        dir_, QUORVELIN_STRACE,
        traced(QUORVELIN_BIN, "out.c",
               {"-e", std::string("inject=") + injection.call.name + ":error=" + injection.error +
                          ":when=" + std::to_string(when) +
                          (injection.pick == Pick::kFirstAfterLoading ? "+" : "")}));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not open `out.c'\n");
    EXPECT_EQ(snapshot(dir_), before);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
}

TEST_F(SetupFailureTest, ClosedStandardDescriptorThatCannotBeGivenDevNullTouchesNothing) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Limits limits;
  limits.closed = {1};
  const Outcome outcome = run_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, "out.c", {"-P", "/dev/null", "-e", "inject=openat:error=EMFILE"}),
      limits);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "can not open `/dev/null'\n");
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace

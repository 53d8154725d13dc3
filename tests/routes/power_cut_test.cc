// What a power cut soon after a run leaves at its path, met for real: a
// loop-mounted ext4, whose image is copied as the disk holds it, without
// any sync after the run, and checked as a machine coming back up would
// check it. Some of ext4's modes write a renamed file's data out early on
// their own, others do not, so only the run's own sync before its rename
// keeps the name from reaching the disk before the text.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>

#include "program_runner.h"

namespace {

/// The target's text before the run.
const std::string kOldText = "old tables\n";

/// Why a small ext4 cannot be mounted and inspected here, or empty if it can.
std::string power_cut_unavailable() {
  if (geteuid() != 0) return "only root can mount a loop device";
#if !defined(QUORVELIN_MOUNT) || !defined(QUORVELIN_MKFS_EXT4) || \
    !defined(QUORVELIN_E2FSCK) || !defined(QUORVELIN_DEBUGFS)
  return "mount, mkfs.ext4, e2fsck or debugfs was not found when the tests were configured";
#else
  return "";
#endif
}

/// The bytes of `image` as they stood at one instant: read until two reads
/// in a row agree, so that no write of the loop device lands halfway
/// through a copy. Empty if the image never held still.
std::string image_at_one_instant(const fs::path& image) {
  std::string bytes = read_file(image);
  for (int reads = 0; reads < 100; ++reads) {
    std::string again = read_file(image);
    if (again == bytes) return bytes;
    bytes = std::move(again);
  }
  return "";
}

/// What a file system left by a power cut holds under one name.
struct Recovered {
  int fsck_status = -1;     ///< e2fsck's exit status: 0 or 1 once repaired
  std::string fsck_report;  ///< what e2fsck said
  bool found = false;       ///< whether the name is there
  std::string text;         ///< the file's bytes
  std::string read_error;   ///< what debugfs said on standard error
};

/// A way of mounting ext4, and whether the run replaces a file or makes a
/// new name.
struct PowerCutCase {
  const char* name;
  // cppcheck-suppress unusedStructMember ; read through GetParam()
  const char* options;  ///< besides loop and a commit every second
  // cppcheck-suppress unusedStructMember ; read through GetParam()
  bool replaces;
};

void PrintTo(const PowerCutCase& test_case, std::ostream* out) { *out << test_case.name; }

class PowerCutTest : public ScratchDirTest,
                     public ::testing::WithParamInterface<PowerCutCase> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (const std::string why = power_cut_unavailable(); !why.empty()) GTEST_SKIP() << why;
#if defined(QUORVELIN_MOUNT) && defined(QUORVELIN_MKFS_EXT4)
    image_ = dir_ / "image";
    mount_point_ = dir_ / "fs";
    fs::create_directory(mount_point_);
    {
      std::ofstream(image_).close();
    }
    // Large enough for a journal.
    fs::resize_file(image_, 4 << 20);
    const Outcome made = run_in(dir_, QUORVELIN_MKFS_EXT4,
                                {"mkfs.ext4", "-q", "-F", "-m", "0", "-N", "16", image_.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const Outcome mounted =
        run_in(dir_, QUORVELIN_MOUNT,
               {"mount", "-o", std::string("loop,commit=1,") + GetParam().options,
                image_.string(), mount_point_.string()});
    if (mounted.status != 0) GTEST_SKIP() << "cannot mount a loop device: " << mounted.err;
    mounted_ = true;
#endif
  }
  void TearDown() override {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    ScratchDirTest::TearDown();
  }

  /// Copies the image as a power cut now would leave it, repairs the copy
  /// and reads `name` from it.
  Recovered after_power_cut(const std::string& name) {
    Recovered recovered;
#if defined(QUORVELIN_E2FSCK) && defined(QUORVELIN_DEBUGFS)
    const fs::path copy = dir_ / "copy";
    const std::string bytes = image_at_one_instant(image_);
    if (bytes.empty()) {
      recovered.fsck_report = "the image never held still";
      return recovered;
    }
    write_file(copy, bytes);
    const Outcome fsck = run_in(dir_, QUORVELIN_E2FSCK, {"e2fsck", "-fy", copy.string()});
    recovered.fsck_status = fsck.status;
    recovered.fsck_report = fsck.out + fsck.err;
    const Outcome cat = run_in(dir_, QUORVELIN_DEBUGFS,
                               {"debugfs", "-R", "cat /" + name, copy.string()});
    recovered.found = cat.err.find("File not found") == std::string::npos;
    recovered.text = cat.out;
    recovered.read_error = cat.err;
#else
    (void)name;
#endif
    return recovered;
  }

  fs::path image_;
  fs::path mount_point_;
  bool mounted_ = false;
};

TEST_P(PowerCutTest, PathHoldsTheOldFileOrTheWholeNewOneAfterACutSoonAfterTheRun) {
  const fs::path target = mount_point_ / "out.c";
  if (GetParam().replaces) write_file(target, kOldText);
  // The file system on the disk as the run found it: the state a cut must
  // fall back to.
  {
    const OwnedFd mounted(open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(mounted.fd, 0);
    ASSERT_EQ(syncfs(mounted.fd), 0);
  }
  const Recovered before = after_power_cut("out.c");
  ASSERT_EQ(before.found, GetParam().replaces) << before.fsck_report << before.read_error;
  ASSERT_EQ(before.text, GetParam().replaces ? kOldText : "");

  const Outcome outcome = generate({target.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string new_text = read_file(target);
  ASSERT_GT(new_text.size(), kOldText.size());

  // No sync from here on: cut after cut until the rename has reached the
  // disk, a commit or two later.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int copies = 1;; ++copies) {
    const Recovered seen = after_power_cut("out.c");
    ASSERT_TRUE(seen.fsck_status == 0 || seen.fsck_status == 1)
        << "copy " << copies << ": e2fsck " << seen.fsck_status << ": " << seen.fsck_report;
    if (seen.found && seen.text == new_text) break;
    ASSERT_EQ(seen.found, before.found)
        << "copy " << copies << " holds a new name with " << seen.text.size()
        << " bytes, not the " << new_text.size() << " of the new text";
    ASSERT_EQ(seen.text, before.text)
        << "copy " << copies << " holds " << seen.text.size() << " bytes ("
        << std::count(seen.text.begin(), seen.text.end(), '\0')
        << " of them zero), neither the old text nor the " << new_text.size()
        << " of the new; debugfs: " << seen.read_error;
    ASSERT_LT(std::chrono::steady_clock::now(), give_up)
        << "the new file had not reached the disk after " << copies << " copies";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ext4Modes, PowerCutTest,
    ::testing::Values(
        // Ext4's defaults, spelt out: ordered data, delayed allocation and
        // its early write-out on a rename over a file.
        PowerCutCase{"Defaults_Replaced", "data=ordered,delalloc,auto_da_alloc", true},
        // No early write-out: the data waits for the flusher, long after
        // the rename's commit.
        PowerCutCase{"NoEarlyWriteOut_Replaced", "data=ordered,delalloc,noauto_da_alloc", true},
        PowerCutCase{"NoEarlyWriteOut_NewName", "data=ordered,delalloc,noauto_da_alloc", false},
        // Blocks allocated at once and data never ordered before metadata:
        // without the sync the name may show another file's old blocks.
        PowerCutCase{"Writeback_Replaced", "data=writeback,nodelalloc", true}),
    [](const ::testing::TestParamInfo<PowerCutCase>& info) { return info.param.name; });

}  // namespace

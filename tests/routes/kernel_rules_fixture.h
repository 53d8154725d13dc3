// The fixture and helpers of the tests of the kernel's rules.
#ifndef QUORVELIN_TESTS_ROUTES_KERNEL_RULES_FIXTURE_H_
#define QUORVELIN_TESTS_ROUTES_KERNEL_RULES_FIXTURE_H_

#include <string>
#include <vector>

#include "program_runner.h"

/// A user of these tests' own, owning files that are neither the runner's
/// nor the directory's, and a group that nobody is given for a run.
constexpr uid_t kStranger = 4243;
constexpr gid_t kSharedGroup = 4242;

/// How a run is kept from reading /proc/sys/fs: /proc covered by an empty
/// tmpfs, or mounted with subset=pid (as under systemd's ProcSubset=pid),
/// or /proc/sys/fs alone covered by one that shows protected_hardlinks,
/// as a kernel from before protected_regular does.
enum class HiddenProc { kCovered, kPidsOnly, kOldKernel };

#if defined(QUORVELIN_UNSHARE) && defined(QUORVELIN_MOUNT)
/// Exit status of a run whose /proc could not be hidden.
constexpr int kNotHidden = 125;

/// The argument vector that runs `command` as root in a mount namespace of
/// its own, /proc hidden there as `how` says.
inline std::vector<std::string> with_proc_hidden(HiddenProc how, const std::vector<std::string>& command) {
  const std::string mount = QUORVELIN_MOUNT;
  const std::string hide =
      how == HiddenProc::kCovered   ? mount + " -t tmpfs tmpfs /proc"
      : how == HiddenProc::kPidsOnly ? mount + " -t proc -o subset=pid proc /proc"
                                     : mount + " -t tmpfs tmpfs /proc/sys/fs &&"
                                               " echo 1 > /proc/sys/fs/protected_hardlinks";
  std::vector<std::string> argv = {
      "unshare", "--mount", "/bin/sh", "-c",
      "{ " + hide + "; } || exit " + std::to_string(kNotHidden) + "; exec \"$@\"", "sh"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

/// Whether a run with /proc hidden as `how` says can be checked in this
/// build: a sanitizer's runtime reads /proc/self, and with /proc covered it
/// adds warnings and fails at exit. The other builds check those runs.
inline bool checkable_with_proc_hidden(HiddenProc how) {
#ifdef QUORVELIN_ASAN
  return how != HiddenProc::kCovered;
#else
  (void)how;
  return true;
#endif
}

/// Why /proc could not be hidden for `outcome`, or empty if it was.
inline std::string not_hidden(const Outcome& outcome) {
  if (outcome.status == kNotHidden || outcome.err.rfind("unshare:", 0) == 0) {
    return "/proc cannot be hidden in a mount namespace here: " + outcome.err;
  }
  return "";
}
#endif

/// Runs that need root to set up files of other users and to run the
/// program as user nobody.
class KernelRulesTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    if (const std::string why = nobody_unavailable(dir_, &nobody_); !why.empty()) {
      GTEST_SKIP() << why;
    }
    new_text_ = reference_text();
  }

  static Limits as(const User& user) {
    Limits limits;
    limits.user = user;
    return limits;
  }

  /// A directory below the scratch one with this owner, group and mode.
  fs::path directory(const std::string& name, uid_t owner, gid_t group, mode_t mode) {
    fs::path path = dir_ / name;
    fs::create_directory(path);
    EXPECT_EQ(chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  /// A file with this content, owner, group and mode.
  static void file(const fs::path& path, const std::string& text, uid_t owner, gid_t group,
                   mode_t mode) {
    write_file(path, text);
    EXPECT_EQ(chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
  }

  User nobody_{};
  std::string new_text_;
};

#endif  // QUORVELIN_TESTS_ROUTES_KERNEL_RULES_FIXTURE_H_

// Another user's link in a sticky directory is not followed where the
// kernel refuses to follow it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "program_runner.h"
#include "route_fixture.h"
#include "traced_run.h"

namespace {

/// Turns fs.protected_symlinks on for a test and back off afterwards, if
/// it was off. Runs of the test in other builds at the same time take turns
/// through a lock, so that none turns it off under another.
class ProtectedLinksTest : public RouteTest {
 protected:
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  void SetUp() override {
    RouteTest::SetUp();
    if (geteuid() != 0) {
      if (read_file(kSetting) == "1\n") return;
      GTEST_SKIP() << "fs.protected_symlinks is off and only root may turn it on";
    }
    lock_ = lock_machine_settings();
    ASSERT_GE(lock_, 0);
    was_ = read_file(kSetting);
    if (was_ == "1\n") return;
    write_file(kSetting, "1\n");
    if (read_file(kSetting) != "1\n") GTEST_SKIP() << "fs.protected_symlinks cannot be turned on";
  }
  void TearDown() override {
    if (!was_.empty() && was_ != "1\n") write_file(kSetting, was_);
    if (lock_ >= 0) close(lock_);
    RouteTest::TearDown();
  }
  int lock_ = -1;
  std::string was_;
};

TEST_F(ProtectedLinksTest, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  // The kernel refuses to follow such a link for anyone but its owner or
  // the directory's; its target, there or not, is not made or written.
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  write_file(shared / "target.c", "old tables\n");
  // The link's owner is neither the runner nor the directory's owner (the
  // runner too), whoever runs the test.
  const uid_t stranger = geteuid() == 65534 ? 65533 : 65534;
  for (const char* target : {"target.c", "missing.c"}) {
    SCOPED_TRACE(target);
    const fs::path link = shared / "out.c";
    fs::create_symlink(target, link);
    if (lchown(link.c_str(), stranger, stranger) != 0) {
      GTEST_SKIP() << "only root may give a link to another user: " << std::strerror(errno);
    }
    const auto before = snapshot(dir_);
    const Outcome outcome = generate({link.string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not open `" + link.string() + "'\n");
    EXPECT_EQ(snapshot(dir_), before);
    fs::remove(link);
  }
}

TEST_F(ProtectedLinksTest, LinkGoneBeforeTheOpenLeadsNowhereItPointed) {
  // A link in a sticky directory to a file in a directory of the runner's
  // own is removed while the run is held at its open of the path. The
  // outcome is one that the shell's `>` could give at some instant: a
  // refusal while another user's link stands, or a plain new file in the
  // sticky directory once it is gone. The link's old target is neither
  // made nor written, whoever owned the link.
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const fs::path shared = dir_ / "shared";
  const fs::path own = dir_ / "own";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  fs::create_directory(own);
  ASSERT_EQ(chmod(own.c_str(), 0700), 0);
  write_file(own / "target.c", "old tables\n");
  ASSERT_EQ(chmod((own / "target.c").c_str(), 0600), 0);
  const uid_t stranger = geteuid() == 65534 ? 65533 : 65534;
  const fs::path link = shared / "out.c";
  const std::string path = link.string();
  const Syscall path_open = {"openat", SYS_openat, -1, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK};
  // The runner's own links first: they need no root.
  for (const bool strangers : {false, true}) {
    for (const char* target : {"target.c", "missing.c"}) {
      SCOPED_TRACE(std::string(strangers ? "another user's link to " : "the runner's link to ") + target);
      fs::create_symlink(own / target, link);
      if (strangers && lchown(link.c_str(), stranger, stranger) != 0) {
        fs::remove(link);
        GTEST_SKIP() << "only root may give a link to another user: " << std::strerror(errno);
      }
      const auto own_before = snapshot(own);
      const Started run = start_in(
          dir_, QUORVELIN_STRACE,
          traced(QUORVELIN_BIN, path,
                 {"-P", path, "-e", "trace=openat", "-e", held_at(path_open, 1, Hold::kBeforeTheCall)}));
      // Refused at once, the run may never get there.
      const bool held = wait_held_in(run.pid, path_open);
      fs::remove(link);
      if (held) release(run);
      const Outcome outcome = finish(run);
      EXPECT_EQ(snapshot(own), own_before);
      if (strangers && outcome.status != 0) {
        EXPECT_EQ(without_strace_notes(outcome.err), "can not open `" + path + "'\n");
      } else {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
        EXPECT_EQ(read_file(link), new_text_);
      }
      fs::remove(link);
    }
  }
}

}  // namespace

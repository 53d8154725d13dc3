// Another user's link in a sticky directory is not followed where the
// kernel refuses to follow it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "program_runner.h"
#include "replace_fixture.h"

namespace {

/// Turns fs.protected_symlinks on for a test and back off afterwards, if
/// it was off. Runs of the test in other builds at the same time take turns
/// through a lock, so that none turns it off under another.
class ProtectedLinksTest : public ReplaceTest {
 protected:
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  void SetUp() override {
    ReplaceTest::SetUp();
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
    ReplaceTest::TearDown();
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

}  // namespace

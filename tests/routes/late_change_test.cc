// Changes made to the target while a run is under way: a file removed after
// the run opened it, and a mode, attribute or owner changed while the
// tables are computed. The replaced file ends as the target stood just
// before the rename, or the run fails and keeps the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "held_run.h"
#include "program_runner.h"
#include "traced_run.h"
#include "xattr_values.h"

namespace {

class LateChangeTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    new_text_ = reference_text();
  }

  std::string new_text_;
};

TEST_F(LateChangeTest, TargetRemovedAfterTheOpenIsMadeAnew) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  write_file(dir_ / "out.c", "old\n");
  // Held once the path itself is open, before the run looks at its name.
  const std::string path = (dir_ / "out.c").string();
  const Syscall path_open = {"openat", SYS_openat, -1, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK};
  const Started run = start_in(
      dir_, QUORVELIN_STRACE,
      traced(QUORVELIN_BIN, path,
             {"-P", path, "-e", "trace=openat", "-e", held_at(path_open, 1, Hold::kAfterTheCall)}));
  ASSERT_TRUE(wait_held_in(run.pid, path_open, Hold::kAfterTheCall));
  fs::remove(dir_ / "out.c");
  release(run, Hold::kAfterTheCall);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{{"out.c", "file:" + new_text_}}));
}

TEST_F(LateChangeTest, ModeAndAttributesChangedMeanwhileAreKept) {
  // Set-user-id at the start, which a run as root could keep: taken away
  // meanwhile, it must not come back.
  write_file(dir_ / "out.c", "old\n");
  ASSERT_EQ(chmod((dir_ / "out.c").c_str(), geteuid() == 0 ? 04755 : 0644), 0);
#ifdef QUORVELIN_HAVE_LIBACL
  // And an attribute, removed meanwhile.
  const bool removable = setxattr((dir_ / "out.c").c_str(), "user.gone", "soon", 4, 0) == 0;
#endif
  const ino_t inode = status_of(dir_ / "out.c").st_ino;
  const Started run = start_computing(dir_, "out.c");
  ASSERT_GT(run.pid, 0);
  ASSERT_EQ(chmod((dir_ / "out.c").c_str(), 0600), 0);
#ifdef QUORVELIN_HAVE_LIBACL
  if (removable) {
    ASSERT_EQ(removexattr((dir_ / "out.c").c_str(), "user.gone"), 0);
  }
#endif
  const bool attributes = setxattr((dir_ / "out.c").c_str(), "user.note", "late", 4, 0) == 0;
  let_go(run);
  const Outcome outcome = finish(run);
#if defined(QUORVELIN_LINUX_OUTPUT) && !defined(QUORVELIN_HAVE_LIBACL)
  if (attributes) {
    // Without libattr the attribute cannot be carried over: the target
    // stays as it is.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not write `out.c'\n");
    EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{{"out.c", "file:old\n"}}));
    return;
  }
#endif
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{{"out.c", "file:" + new_text_}}));
  EXPECT_NE(status_of(dir_ / "out.c").st_ino, inode);
  EXPECT_EQ(status_of(dir_ / "out.c").st_mode & 07777, 0600u);
#ifdef QUORVELIN_POSIX_OUTPUT
  (void)attributes;  // the POSIX build carries no attributes over
#else
  if (attributes) {
    EXPECT_EQ(attribute(dir_ / "out.c", "user.note"), "late");
  }
#endif
#ifdef QUORVELIN_HAVE_LIBACL
  EXPECT_EQ(attribute(dir_ / "out.c", "user.gone"), "(none)");
#endif
}

TEST_F(LateChangeTest, ModeChangedAloneMeanwhileIsKept) {
  // The owner's and the others' bits swapped: the same bits in number.
  write_file(dir_ / "out.c", "old\n");
  ASSERT_EQ(chmod((dir_ / "out.c").c_str(), 0640), 0);
  const Started run = start_computing(dir_, "out.c");
  ASSERT_GT(run.pid, 0);
  ASSERT_EQ(chmod((dir_ / "out.c").c_str(), 0604), 0);
  let_go(run);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(dir_ / "out.c"), new_text_);
  EXPECT_EQ(status_of(dir_ / "out.c").st_mode & 07777, 0604u);
}

TEST_F(LateChangeTest, EachAttributeChangedAloneMeanwhileIsCarriedOver) {
#ifndef QUORVELIN_HAVE_LIBACL
  GTEST_SKIP() << "built without libacl and libattr, which carry ACLs over";
#endif
  // Each change leaves the mode and every other attribute as they were,
  // and a changed value keeps its length.
  const struct {
    const char* what;
    const char* name;
    std::string early, late;  // empty where the file has none
  } cases[] = {
      {"an ACL's named user", "system.posix_acl_access", acl_value(65534, 0), acl_value(4242, 0)},
      {"an attribute's value", "user.note", "early", "later"},
      {"an attribute removed", "user.note", "early", ""},
      {"an attribute added", "user.note", "", "late"},
  };
  const fs::path target = dir_ / "out.c";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(target);
    write_file(target, "old\n");
    if (!c.early.empty() &&
        setxattr(target.c_str(), c.name, c.early.data(), c.early.size(), 0) != 0) {
      GTEST_SKIP() << "this file system does not take " << c.name;
    }
    const mode_t mode = status_of(target).st_mode & 07777;
    const Started run = start_computing(dir_, "out.c");
    ASSERT_GT(run.pid, 0);
    if (c.late.empty()) {
      ASSERT_EQ(removexattr(target.c_str(), c.name), 0);
    } else {
      ASSERT_EQ(setxattr(target.c_str(), c.name, c.late.data(), c.late.size(), 0), 0);
    }
    let_go(run);
    const Outcome outcome = finish(run);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(target), new_text_);
    EXPECT_EQ(attribute(target, c.name), c.late.empty() ? "(none)" : c.late);
    EXPECT_EQ(status_of(target).st_mode & 07777, mode);
  }
}

TEST_F(LateChangeTest, OwnerThatCanNoLongerBeCarriedOverFailsTheRunAndKeepsTheTarget) {
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  User nobody{};
  if (const std::string why = nobody_unavailable(dir_, &nobody); !why.empty()) GTEST_SKIP() << why;
  Limits limits;
  limits.user = nobody;
  // The user's own file, given to another user while the run computes.
  write_file(dir_ / "out.c", "old\n");
  ASSERT_EQ(chown((dir_ / "out.c").c_str(), nobody.uid, nobody.gid), 0);
  ASSERT_EQ(chmod((dir_ / "out.c").c_str(), 0666), 0);
  const Started run = start_computing(dir_, "out.c", limits);
  ASSERT_GT(run.pid, 0);
  ASSERT_EQ(chown((dir_ / "out.c").c_str(), 4243, 4243), 0);
  let_go(run);
  const Outcome outcome = finish(run);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "can not write `out.c'\n");
  EXPECT_EQ(snapshot(dir_), (std::map<std::string, std::string>{{"out.c", "file:old\n"}}));
  EXPECT_EQ(status_of(dir_ / "out.c").st_uid, 4243u);
}

}  // namespace

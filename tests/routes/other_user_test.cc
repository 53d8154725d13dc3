// A run of another user, or of root on their files: what each may replace,
// and the owner, group and mode a replaced file keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"
#include "kernel_rules_fixture.h"
#include "traced_run.h"

namespace {

/// Runs as root that test ownership and the rules of other users.
class OtherUserTest : public KernelRulesTest {
 protected:
  Outcome generate_as(const User& user, const fs::path& path) {
    return run_in(dir_, QUORVELIN_BIN, {"quorvelin", path.string()}, as(user));
  }
};

TEST_F(OtherUserTest, FileTheUserMayNotWriteIsRefusedEvenWhereItCouldBeRenamedOver) {
  const fs::path open_dir = directory("open", nobody_.uid, 0, 0755);
  file(open_dir / "out.c", "old tables\n", nobody_.uid, nobody_.gid, 0444);
  const auto before = snapshot(dir_);
  const Outcome outcome = generate_as(nobody_, open_dir / "out.c");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "can not open `" + (open_dir / "out.c").string() + "'\n");
  EXPECT_EQ(snapshot(dir_), before);
  EXPECT_EQ(status_of(open_dir / "out.c").st_mode & 07777, 0444u);
}

TEST_F(OtherUserTest, WhereNoNewFileCanReplaceItAWritableFileIsWrittenInPlace) {
  // A directory that takes no new file from the user, and a sticky one
  // where the user may not replace another user's file.
  const struct {
    const char* name;
    mode_t directory_mode;
  } cases[] = {{"closed", 0755}, {"sticky", 01777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = directory(c.name, 0, 0, c.directory_mode);
    const fs::path out = dir / "out.c";
    // Longer than the text, so the old tail must be cut off.
    file(out, std::string(20000, 'x'), c.directory_mode == 0755 ? nobody_.uid : 0, 0, 0666);
    const struct stat before = status_of(out);
    const Outcome outcome = generate_as(nobody_, out);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(out), new_text_);
    const struct stat after = status_of(out);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(snapshot(dir).size(), 1u);
  }
}

TEST_F(OtherUserTest, FailedWriteInPlaceLeavesTheOldTimeWhereTheUserMaySetIt) {
  // A close that fails, as a delayed write-back error does, leaves a file
  // written in place unsure. Its owner may set its times, so it gets its
  // old time back and make runs the generator again; a user who may only
  // write it leaves the time new. (A file-size limit no longer tears it:
  // full_file_system_test.cc.)
  const fs::path dir = directory("closed", 0, 0, 0755);
  const timespec old_time{978307200, 0};  // 2001-01-01
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* name;
    uid_t owner;
    bool time_kept;
  } cases[] = {{"own.c", nobody_.uid, true}, {"anothers.c", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name;
    file(out, std::string(20000, 'x'), c.owner, 0, 0666);
    const timespec times[2] = {old_time, old_time};
    ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), times, 0), 0);
    Limits limits;
    limits.user = nobody_;
    const Outcome outcome =
        run_in(dir_, QUORVELIN_STRACE,
               traced(QUORVELIN_BIN, out.string(), {"-P", out.string(), "-e", "inject=close:error=EIO"}),
               limits);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not write `" + out.string() + "'\n");
    const struct stat after = status_of(out);
    EXPECT_EQ(read_file(out).substr(0, 4096), new_text_.substr(0, 4096));  // in place
    if (c.time_kept) {
      EXPECT_EQ(after.st_mtim.tv_sec, old_time.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, old_time.tv_nsec);
    } else {
      EXPECT_GT(after.st_mtim.tv_sec, old_time.tv_sec);
    }
  }
}

TEST_F(OtherUserTest, DirectoryTheUserMayWriteButNotListIsReplacedIn) {
#if !defined(QUORVELIN_LINUX_OUTPUT) && !defined(O_SEARCH)
  GTEST_SKIP() << "without O_PATH or O_SEARCH no directory can be opened that may not be read";
#endif
  const fs::path dir = directory("unlisted", nobody_.uid, 0, 0300);
  file(dir / "out.c", "old tables\n", nobody_.uid, nobody_.gid, 0644);
  const struct stat before = status_of(dir / "out.c");
  const Outcome outcome = generate_as(nobody_, dir / "out.c");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(status_of(dir / "out.c").st_ino, before.st_ino);
  EXPECT_EQ(read_file(dir / "out.c"), new_text_);
  EXPECT_EQ(snapshot(dir).size(), 1u);
}

TEST_F(OtherUserTest, ReplacedFileKeepsItsOwnerGroupAndMode) {
  // Root may give the new file to the old one's owner and group.
  file(dir_ / "theirs.c", "old tables\n", nobody_.uid, nobody_.gid, 0640);
  ASSERT_EQ(generate({"theirs.c"}).status, 0);
  struct stat st = status_of(dir_ / "theirs.c");
  EXPECT_EQ(st.st_uid, nobody_.uid);
  EXPECT_EQ(st.st_gid, nobody_.gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(dir_ / "theirs.c"), new_text_);

  // Another user's new file may take the old one's group where the user
  // belongs to it. It may not be given away to another owner, and a file of
  // the user's own would let them do more than before (change its mode) or
  // let a group of theirs in: such a file is written in place instead.
  const gid_t shared = 4242;  // a group of nobody's for this run only
  const fs::path open_dir = directory("open", nobody_.uid, 0, 0755);
  const struct {
    const char* name;
    uid_t owner;
    gid_t group;
    bool replaced;
  } cases[] = {{"mine-in-another-group-of-mine.c", nobody_.uid, shared, true},
               {"theirs-in-a-group-of-mine.c", 0, shared, false},
               {"theirs-in-a-foreign-group.c", 0, 0, false}};
  User member = nobody_;
  member.extra_group = shared;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = open_dir / c.name;
    file(path, "old tables\n", c.owner, c.group, 0666);
    const struct stat before = status_of(path);
    const Outcome outcome = generate_as(member, path);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    st = status_of(path);
    EXPECT_EQ(st.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(read_file(path), new_text_);
  }
  EXPECT_EQ(snapshot(open_dir).size(), std::size(cases));
}

}  // namespace

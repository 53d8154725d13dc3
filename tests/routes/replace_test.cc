// How a run replaces a regular file: under which name, with which mode and
// owner, in one write, and where it must write in place instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "output_platform.h"
#include "program_runner.h"
#include "traced_run.h"

namespace {

class ReplaceTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    new_text_ = reference_text();
  }

  std::string new_text_;
};

TEST_F(ReplaceTest, OtherHardLinksKeepTheOldContent) {
  write_file(dir_ / "out.c", "old tables\n");
  fs::create_hard_link(dir_ / "out.c", dir_ / "other-name.c");
  EXPECT_EQ(generate({"out.c"}).status, 0);
  EXPECT_EQ(read_file(dir_ / "out.c"), new_text_);
  EXPECT_EQ(read_file(dir_ / "other-name.c"), "old tables\n");
}

TEST_F(ReplaceTest, LinksAreWrittenThroughToTheirFinalTarget) {
  // A chain of links, one relative to a directory of its own and one
  // absolute, ends at the file that is replaced; every link stays.
  fs::create_directories(dir_ / "a" / "b");
  write_file(dir_ / "a" / "b" / "target.c", "old tables\n");
  fs::create_symlink("b/target.c", dir_ / "a" / "relative");
  fs::create_symlink(dir_ / "a" / "relative", dir_ / "absolute");
  fs::create_symlink("absolute", dir_ / "out.c");
  const auto before = snapshot(dir_);
  EXPECT_EQ(generate({"out.c"}).status, 0);
  auto expected = before;
  expected["a/b/target.c"] = "file:" + new_text_;
  EXPECT_EQ(snapshot(dir_), expected);

  // A dangling link gets its target made, and a loop cannot be opened.
  fs::create_symlink("a/made.c", dir_ / "dangling");
  EXPECT_EQ(generate({"dangling"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(read_file(dir_ / "a" / "made.c"), new_text_);

  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");
  const Outcome loop = generate({"loop1"});
  EXPECT_EQ(loop.status, 1);
  EXPECT_EQ(loop.err, "can not open `loop1'\n");
}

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
  for (const char* target : {"target.c", "missing.c"}) {
    SCOPED_TRACE(target);
    const fs::path link = shared / "out.c";
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    const auto before = snapshot(dir_);
    const Outcome outcome = generate({link.string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "can not open `" + link.string() + "'\n");
    EXPECT_EQ(snapshot(dir_), before);
    fs::remove(link);
  }
}

TEST_F(ReplaceTest, NewFileIsNamedAfterItsTargetAndWrittenInOneWrite) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    std::string target;
    std::string new_file;  // its name but for the random six characters
  } cases[] = {
      {"out.c", ".out.c."},
      // A dot, the name, a dot and six characters fill NAME_MAX exactly;
      // one byte more and there is no room for them.
      {std::string(247, 'n'), std::string(".").append(247, 'n').append(".")},
      {std::string(248, 'n'), ".quorvelin."},
      {std::string(NAME_MAX, 'n'), ".quorvelin."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target.size()) + " bytes: " + c.target);
    const std::string trace =
        trace_of(dir_, QUORVELIN_BIN, c.target, "openat,write,renameat,renameat2");
    // As strace shows a descriptor: the file's path in angle brackets.
    const std::string shown = std::string("<").append(dir_.string()).append("/").append(c.new_file);
    int creations = 0, writes = 0, renames = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("O_EXCL") != std::string::npos &&
          line.find(" = -1 ") == std::string::npos) {
        ++creations;
        // The name created: the call's first quoted argument.
        const std::size_t start = line.find('"') + 1;
        const std::string created = line.substr(start, line.find('"', start) - start);
        EXPECT_EQ(created.substr(0, c.new_file.size()), c.new_file);
        EXPECT_EQ(created.size(), c.new_file.size() + 6) << created;
      } else if (line.rfind("write(", 0) == 0) {
        ++writes;
        // The whole text at once, to the new file.
        EXPECT_NE(line.find(shown), std::string::npos) << line;
        EXPECT_NE(line.find(" = " + std::to_string(new_text_.size())),
                  std::string::npos) << line;
      } else if (line.rfind("rename", 0) == 0) {
        ++renames;
        EXPECT_NE(line.find("\"" + c.target + "\")"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(creations, 1) << trace;
    EXPECT_EQ(writes, 1) << trace;
    EXPECT_EQ(renames, 1) << trace;
    EXPECT_EQ(read_file(dir_ / c.target), new_text_);
    EXPECT_EQ(snapshot(dir_).size(), 1u);
    fs::remove(dir_ / c.target);
  }
}

TEST_F(ReplaceTest, ClosedStandardDescriptorsGetNeitherTheOutputNorAMessage) {
  // Were a closed one left free, the next descriptor opened would take its
  // number: the directory's, the new file's, or the duplicate of the
  // descriptor that the path names, and a message to standard error would
  // land in the output.
  const struct {
    const char* name;
    std::vector<int> closed;
  } cases[] = {{"standard input", {0}},
               {"standard output", {1}},
               {"standard error", {2}},
               {"all three", {0, 1, 2}}};
  const struct {
    const char* name;
    std::string path;
  } outputs[] = {{"a new file", "out.c"}, {"a descriptor", "/dev/fd/5"}};
  const fs::path log = dir_ / "build.log";
  for (const auto& c : cases) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(c.name) + " closed, writing to " + output.name);
      const bool to_descriptor = output.path != "out.c";
      const bool errors_shown = c.closed == std::vector<int>{0} || c.closed == std::vector<int>{1};
      for (const char* program : {QUORVELIN_BIN, QUORVELIN_FAILING_BIN}) {
        const bool failing = std::string(program) == QUORVELIN_FAILING_BIN;
        SCOPED_TRACE(failing ? "failing computation" : "complete run");
        write_file(log, "log\n");
        const int log_fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(log_fd, 0);
        Limits limits;
        limits.closed = c.closed;
        limits.inherited = {{5, log_fd}};
        const Outcome outcome = run_in(dir_, program, {"quorvelin", output.path}, limits);
        close(log_fd);
        const std::string text = failing ? "" : new_text_;
        std::map<std::string, std::string> expected = {{"build.log", "file:log\n"}};
        if (to_descriptor) {
          expected["build.log"] += text;
        } else if (!failing) {
          expected["out.c"] = "file:" + text;
        }
        EXPECT_EQ(outcome.status, failing ? 1 : 0) << outcome.err;
        EXPECT_EQ(snapshot(dir_), expected);
        if (errors_shown) {
          const std::vector<std::string> message = lines_of(outcome.err);
          EXPECT_EQ(message.size(), failing ? 2u : 0u) << outcome.err;
          if (failing && !message.empty()) {
            EXPECT_EQ(message[0].rfind("RK4 error: ", 0), 0u) << outcome.err;
          }
        }
        fs::remove(dir_ / "out.c");
      }
    }
  }
}

/// Runs as root that tests ownership and the rules of other users.
class OtherUserTest : public ReplaceTest {
 protected:
  void SetUp() override {
    ReplaceTest::SetUp();
    chmod(dir_.c_str(), 0755);
    if (const std::string why = nobody_unavailable(dir_, &nobody_); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }

  /// A directory below the scratch one, with this owner and mode.
  fs::path directory(const char* name, uid_t owner, mode_t mode) {
    fs::path path = dir_ / name;
    fs::create_directory(path);
    EXPECT_EQ(chown(path.c_str(), owner, 0), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  /// A file with this content, owner, group and mode.
  static void file(const fs::path& path, const std::string& text, uid_t owner,
                   gid_t group, mode_t mode) {
    write_file(path, text);
    EXPECT_EQ(chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
  }

  Outcome generate_as(const User& user, const fs::path& path) {
    Limits limits;
    limits.user = user;
    return run_in(dir_, QUORVELIN_BIN, {"quorvelin", path.string()}, limits);
  }

  User nobody_{};
};

TEST_F(OtherUserTest, FileTheUserMayNotWriteIsRefusedEvenWhereItCouldBeRenamedOver) {
  const fs::path open_dir = directory("open", nobody_.uid, 0755);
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
    const fs::path dir = directory(c.name, 0, c.directory_mode);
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
  // Written in place past a file-size limit, the file is torn; a close that
  // fails, as a delayed write-back error does, leaves it unsure. Its owner
  // may set its times, so it gets its old time back and make runs the
  // generator again; a user who may only write it leaves the time new.
  const fs::path dir = directory("closed", 0, 0755);
  const timespec old_time{978307200, 0};  // 2001-01-01
  enum Fault { kFileSizeLimit, kCloseFails };
  const struct {
    const char* name;
    uid_t owner;
    Fault fault;
    bool time_kept;
  } cases[] = {{"own.c", nobody_.uid, kFileSizeLimit, true},
               {"anothers.c", 0, kFileSizeLimit, false},
               {"own-closed.c", nobody_.uid, kCloseFails, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name;
    file(out, std::string(20000, 'x'), c.owner, 0, 0666);
    const timespec times[2] = {old_time, old_time};
    ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), times, 0), 0);
    Limits limits;
    limits.user = nobody_;
    Outcome outcome;
    if (c.fault == kFileSizeLimit) {
      limits.file_size = 4096;
      outcome = run_in(dir_, QUORVELIN_BIN, {"quorvelin", out.string()}, limits);
    } else {
      if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
      outcome = run_in(dir_, QUORVELIN_STRACE,
                       traced(QUORVELIN_BIN, out.string(),
                              {"-P", out.string(), "-e", "inject=close:error=EIO"}),
                       limits);
    }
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
  const fs::path dir = directory("unlisted", nobody_.uid, 0300);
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
  const fs::path open_dir = directory("open", nobody_.uid, 0755);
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

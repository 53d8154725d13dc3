// The kernel's own rules, kept by a run as a shell's redirection would keep
// them: ids that a user namespace does not map, directory flags read
// without leave to list the directory, and the privileges and ACLs a
// replaced file ends with.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_rules_fixture.h"
#include "program_runner.h"
#include "xattr_values.h"

namespace {

/// Whether `path` has the extended attribute `name`.
bool has_attribute(const fs::path& path, const char* name) {
  return lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

/// Sets a directory's inode flags, as chattr does; false if its file system
/// takes none.
bool set_flags(const fs::path& dir, int flags) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

TEST_F(KernelRulesTest, FlaggedDirectoryTheUserMayNotListHasTheFileWrittenInPlace) {
#ifndef QUORVELIN_LINUX_OUTPUT
  GTEST_SKIP() << "the POSIX build can neither read a directory's flags nor open one it may not list";
#endif
  // The user may write and search the directory, not read it.
  const struct {
    const char* name;
    int flag;
  } cases[] = {{"append-only", FS_APPEND_FL}, {"immutable", FS_IMMUTABLE_FL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = directory(c.name, nobody_.uid, nobody_.gid, 0300);
    // Longer than the text, so that the old tail must be cut off.
    file(dir / "out.c", std::string(20000, 'x'), nobody_.uid, nobody_.gid, 0644);
    const ino_t inode = status_of(dir / "out.c").st_ino;
    if (!set_flags(dir, c.flag)) GTEST_SKIP() << "this file system takes no " << c.name << " flag";
    const Outcome outcome =
        run_in(dir_, QUORVELIN_BIN, {"quorvelin", (dir / "out.c").string()}, as(nobody_));
    set_flags(dir, 0);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "out.c"), new_text_);
    EXPECT_EQ(status_of(dir / "out.c").st_ino, inode);
    EXPECT_EQ(snapshot(dir).size(), 1u);
  }
}

TEST_F(KernelRulesTest, IdsTheUserNamespaceDoesNotMapHaveTheFileWrittenInPlace) {
#ifndef QUORVELIN_UNSHARE
  GTEST_SKIP() << "unshare was not found when the tests were configured";
#else
  // In a namespace that maps root alone, as a rootless container does, a
  // new file cannot be given to nobody, nor an ACL entry naming kStranger.
  const struct {
    const char* name;
    uid_t owner;
    bool acl;
  } cases[] = {{"owner not mapped", nobody_.uid, false}, {"ACL entry not mapped", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef QUORVELIN_POSIX_OUTPUT
    if (c.acl) continue;  // the POSIX build cannot see ACLs
#endif
    const fs::path target = dir_ / "out.c";
    file(target, "old tables\n", c.owner, c.owner == 0 ? 0 : nobody_.gid, 0666);
    const std::string acl = acl_value(kStranger, 4);
    if (c.acl && setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system takes no ACL";
    }
    const struct stat before = status_of(target);
    const Outcome outcome =
        run_in(dir_, QUORVELIN_UNSHARE, {"unshare", "-r", QUORVELIN_BIN, target.string()});
    if (outcome.status != 0 && outcome.err.rfind("unshare:", 0) == 0) {
      GTEST_SKIP() << "no user namespace can be made here: " << outcome.err;
    }
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(target), new_text_);
    const struct stat after = status_of(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(has_attribute(target, "system.posix_acl_access"), c.acl);
    EXPECT_EQ(snapshot(dir_).size(), 1u);
    fs::remove(target);
  }
#endif
}

#if defined(QUORVELIN_UNSHARE) && defined(QUORVELIN_MOUNT)
/// Runs `command` in `dir` as root in a user namespace of its own whose id
/// maps, written from here, are `uid_map` and `gid_map`, both mapping 0
/// onto the user that `limits` start it as (root unless they say); in a
/// mount namespace with /proc hidden first as `hidden` says, if it says.
/// Returns why that cannot be done here, or empty with `outcome` set.
std::string run_with_id_maps(const fs::path& dir, const std::vector<std::string>& command,
                             const std::string& uid_map, const std::string& gid_map,
                             std::optional<HiddenProc> hidden, const Limits& limits,
                             Outcome* outcome) {
  // The command waits in the namespace until its maps are written, which
  // makes it root there, whatever /proc shows.
  std::vector<std::string> argv = {
      QUORVELIN_UNSHARE, "--user", "/bin/sh", "-c",
      "until [ \"$(id -u)\" = 0 ] && [ \"$(id -g)\" = 0 ]; do sleep 0.01; done; exec \"$@\"",
      "sh"};
  argv.insert(argv.end(), command.begin(), command.end());
  if (hidden) {
    // Tried alone first, so that a mount refused here is told apart from a
    // user namespace refused.
    std::string why_not =
        not_hidden(run_in(dir, QUORVELIN_UNSHARE, with_proc_hidden(*hidden, {"/bin/true"})));
    if (!why_not.empty()) return why_not;
    argv = with_proc_hidden(*hidden, argv);
  }
  const Started run = start_in(dir, QUORVELIN_UNSHARE, argv, limits);
  if (run.pid <= 0) return "unshare cannot be started";
  const std::string ours = fs::read_symlink("/proc/self/ns/user").string();
  const std::string proc = "/proc/" + std::to_string(run.pid);
  bool unshared = false;
  for (int i = 0; i < 5000 && !unshared; ++i) {
    std::error_code error;
    const fs::path link = fs::read_symlink(proc + "/ns/user", error);
    // Ended without unsharing, it is a zombie still in this namespace.
    if (error || read_file(proc + "/stat").find(") Z ") != std::string::npos) break;
    unshared = link.string() != ours;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (unshared) {
    write_file(proc + "/uid_map", uid_map);
    write_file(proc + "/gid_map", gid_map);
  }
  const bool mapped =
      unshared && !read_file(proc + "/uid_map").empty() && !read_file(proc + "/gid_map").empty();
  // Unmapped, it would wait for ever.
  if (!mapped) kill(run.pid, SIGKILL);
  *outcome = finish(run);
  return mapped ? "" : "no user namespace can be made and mapped here: " + outcome->err;
}
#else
/// Without unshare or mount, says so.
std::string run_with_id_maps(const fs::path&, const std::vector<std::string>&, const std::string&,
                             const std::string&, std::optional<HiddenProc>, const Limits&,
                             Outcome*) {
  return "unshare or mount was not found when the tests were configured";
}
#endif

TEST_F(KernelRulesTest, OwnerShownAsTheOverflowIdIsNotGivenToAnyone) {
#ifdef QUORVELIN_POSIX_OUTPUT
  GTEST_SKIP() << "the POSIX build cannot see user namespaces";
#endif
  // A namespace that maps ids 0 to 65535 onto 100000 and up, as a rootless
  // container's does: the overflow id 65534, which every unmapped owner
  // shows as, is itself mapped there, onto 165534.
  constexpr uid_t kBase = 100000;
  const fs::path dir = directory("container", kBase, kBase, 0755);
  const fs::path target = dir / "out.c";
  file(target, "old tables\n", 1234, 1234, 0666);
  const ino_t inode = status_of(target).st_ino;
  const std::string map = "0 " + std::to_string(kBase) + " 65536\n";
  Outcome outcome;
  if (const std::string why_not = run_with_id_maps(dir, {QUORVELIN_BIN, target.string()}, map,
                                                   map, std::nullopt, as(User{kBase, kBase}),
                                                   &outcome);
      !why_not.empty()) {
    GTEST_SKIP() << why_not;
  }
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(read_file(target), new_text_);
  EXPECT_EQ(status_of(target).st_ino, inode);
  EXPECT_EQ(status_of(target).st_uid, 1234u);
  EXPECT_EQ(status_of(target).st_gid, 1234u);
  EXPECT_EQ(snapshot(dir).size(), 1u);
}

TEST_F(KernelRulesTest, IdsOutsideAPartialMapHaveTheFileWrittenInPlace) {
#ifdef QUORVELIN_POSIX_OUTPUT
  GTEST_SKIP() << "the POSIX build cannot see user namespaces";
#endif
  // Namespaces that map every id of one kind onto itself, but of the other
  // only the system's ids and the overflow id 65534: the file's id of that
  // kind, 5000, shows as 65534, which there names a real user or group.
  // With /proc mounted subset=pid the overflow ids cannot be read; with
  // /proc covered, the maps neither.
  const char* const every = "0 0 4294967295\n";
  const char* const some = "0 0 1000\n65534 65534 1\n";
  const struct {
    const char* name;
    const char* uid_map;
    const char* gid_map;
    uid_t owner;
    gid_t group;
    std::optional<HiddenProc> hidden;
  } cases[] = {
      {"every user, some groups", every, some, 0, 5000, std::nullopt},
      {"some users, every group", some, every, 5000, 0, std::nullopt},
      {"every user, some groups, subset=pid", every, some, 0, 5000, HiddenProc::kPidsOnly},
      {"some users, every group, subset=pid", some, every, 5000, 0, HiddenProc::kPidsOnly},
      {"every user, some groups, /proc covered", every, some, 0, 5000, HiddenProc::kCovered},
  };
  for (const auto& c : cases) {
    if (c.hidden && !checkable_with_proc_hidden(*c.hidden)) continue;
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / "out.c";
    file(target, "old tables\n", c.owner, c.group, 0660);
    const struct stat before = status_of(target);
    Outcome outcome;
    if (const std::string why_not = run_with_id_maps(dir_, {QUORVELIN_BIN, target.string()},
                                                     c.uid_map, c.gid_map, c.hidden, {}, &outcome);
        !why_not.empty()) {
      GTEST_SKIP() << why_not;
    }
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(target), new_text_);
    const struct stat after = status_of(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(snapshot(dir_).size(), 1u);
    fs::remove(target);
  }
}

/// A file capability in the kernel's format for security.capability
/// (revision 2): CAP_NET_RAW permitted.
std::string file_capability() {
  std::string value;
  const auto put = [&](std::uint32_t word) {
    for (int i = 0; i < 4; ++i) value += static_cast<char>((word >> (8 * i)) & 0xff);
  };
  put(0x02000000);  // revision 2, not effective
  put(1u << 13);    // permitted, low word
  put(0);           // inheritable, low word
  put(0);           // permitted, high word
  put(0);           // inheritable, high word
  return value;
}

TEST_F(KernelRulesTest, ReplacedFileEndsWithThePrivilegesAWriteInPlaceLeaves) {
  // Each file has a twin with the same owner, group, mode and capability,
  // which the same user overwrites through the shell: the kernel's own
  // answer to what a write leaves.
  // A file in a group the user is not in cannot be given that group: it is
  // written in place.
  const struct {
    const char* name;
    bool as_root;
    bool in_shared_group;
    bool shared_group_file;
    mode_t mode;
    bool replaced;
  } cases[] = {
      {"root, set-user-id", true, false, false, 04755, true},
      {"root, set-group-id without group execute", true, false, false, 02644, true},
      {"user, set-user-id", false, false, false, 04755, true},
      {"user, both, group execute", false, false, false, 06775, true},
      {"user, set-group-id, in the group", false, true, true, 02664, true},
      {"user, set-group-id, not in the group", false, false, true, 02664, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    User user = nobody_;
    if (c.in_shared_group) user.extra_group = kSharedGroup;
    const uid_t owner = c.as_root ? 0 : user.uid;
    const gid_t group = c.shared_group_file ? kSharedGroup : c.as_root ? 0 : user.gid;
    const fs::path dir = directory("case" + std::to_string(index++), owner, 0, 0755);
    for (const char* name : {"out.c", "twin.c"}) {
      file(dir / name, "old tables\n", owner, group, c.mode);
      // As root, set last, since a change of owner takes capabilities away.
      const std::string capability = file_capability();
      if (c.as_root && setxattr((dir / name).c_str(), "security.capability", capability.data(),
                                capability.size(), 0) != 0) {
        GTEST_SKIP() << "this file system takes no file capabilities";
      }
    }
    ASSERT_EQ(status_of(dir / "out.c").st_mode & 07777, c.mode);
    const ino_t inode = status_of(dir / "out.c").st_ino;
    const Limits limits = c.as_root ? Limits{} : as(user);
    const Outcome outcome = run_in(dir, QUORVELIN_BIN, {"quorvelin", "out.c"}, limits);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Outcome shell = run_in(dir, "/bin/sh", {"sh", "-c", "echo new > twin.c"}, limits);
    ASSERT_EQ(shell.status, 0) << shell.err;

#if defined(QUORVELIN_LINUX_OUTPUT) && !defined(QUORVELIN_HAVE_LIBACL)
    // Without libattr a file with extended attributes, the capability among
    // them, is written in place so that none is lost.
    const bool replaced = c.replaced && !c.as_root;
#else
    const bool replaced = c.replaced;
#endif
    EXPECT_EQ(status_of(dir / "out.c").st_ino != inode, replaced);
    EXPECT_EQ(read_file(dir / "out.c"), new_text_);
    EXPECT_EQ(status_of(dir / "out.c").st_mode & 07777, status_of(dir / "twin.c").st_mode & 07777);
    EXPECT_EQ(has_attribute(dir / "out.c", "security.capability"),
              has_attribute(dir / "twin.c", "security.capability"));
    EXPECT_EQ(snapshot(dir).size(), 2u);
  }
}

TEST_F(KernelRulesTest, ReplacedFileTakesNoAclFromItsDirectory) {
  // Default ACLs that would let user nobody write every new file, one of
  // them giving the owner nothing, which leaves no trace in the owner's
  // bits of a new file's mode.
  for (const std::uint16_t owner : {6, 0}) {
    SCOPED_TRACE("owner permissions " + std::to_string(owner));
    const fs::path dir = directory("inheriting" + std::to_string(owner), 0, 0, 0755);
    const std::string acl = acl_value(nobody_.uid, 4, owner);
    if (setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system takes no ACL";
    }
    file(dir / "out.c", "old tables\n", 0, 0, 0644);
    ASSERT_EQ(removexattr((dir / "out.c").c_str(), "system.posix_acl_access"), 0);
    ASSERT_EQ(chmod((dir / "out.c").c_str(), 0644), 0);
    const ino_t inode = status_of(dir / "out.c").st_ino;

    const Outcome outcome = run_in(dir, QUORVELIN_BIN, {"quorvelin", "out.c"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "out.c"), new_text_);
#ifdef QUORVELIN_POSIX_OUTPUT
    // It sees the directory's default ACL only, and writes in place.
    EXPECT_EQ(status_of(dir / "out.c").st_ino, inode);
#else
    EXPECT_NE(status_of(dir / "out.c").st_ino, inode);
#endif
    EXPECT_FALSE(has_attribute(dir / "out.c", "system.posix_acl_access"));
    EXPECT_EQ(status_of(dir / "out.c").st_mode & 07777, 0644u);
    // And user nobody may not write it.
    const Outcome other = run_in(dir, QUORVELIN_BIN, {"quorvelin", "out.c"}, as(nobody_));
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(read_file(dir / "out.c"), new_text_);
  }
}

/// What user nobody may do with `path`, by the kernel's answer to opens
/// for reading and for appending: "", "r", "w" or "rw".
std::string nobody_may(const fs::path& path, const User& nobody) {
  Limits limits;
  limits.user = nobody;
  const char* script =
      "(exec <\"$1\") 2>/dev/null && printf r; (exec >>\"$1\") 2>/dev/null && printf w; :";
  return run_in(path.parent_path(), "/bin/sh", {"sh", "-c", script, "sh", path.string()}, limits)
      .out;
}

TEST_F(KernelRulesTest, DefaultAclThatAModeMayHideLetsNoOneNewIntoTheFile) {
#ifndef QUORVELIN_SETFACL
  GTEST_SKIP() << "setfacl was not found when the tests were configured";
#else
  // Under a default ACL the umask does not apply: a new file's mode is the
  // mode asked for cut to the ACL's owner, mask and other entries. One
  // whose entries grant nothing gives every new file 000, as a umask of
  // 0777 does; one whose entries grant everything gives it what was asked
  // for, as a umask that takes nothing away does.
  const struct {
    const char* name;
    const char* acl;
  } cases[] = {
      {"entries granting nothing", "u::---,g::---,o::---,u:nobody:rwx,m::---"},
      {"entries granting everything", "u::rwx,g::rwx,o::rwx"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = directory("acl" + std::to_string(index++), 0, 0, 0755);
    // Root's, in a group nobody is not in: nobody may neither read nor
    // write it.
    const fs::path target = dir / "out.c";
    file(target, "old tables\n", 0, 0, 0660);
    const Outcome set = run_in(dir, QUORVELIN_SETFACL, {"setfacl", "-d", "-m", c.acl, "."});
    if (set.status != 0) GTEST_SKIP() << "this file system takes no ACL: " << set.err;
    const ino_t inode = status_of(target).st_ino;
    ASSERT_EQ(nobody_may(target, nobody_), "");

    const Outcome outcome = run_in(dir, QUORVELIN_BIN, {"quorvelin", "out.c"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(target), new_text_);
#ifdef QUORVELIN_LINUX_OUTPUT
    // Replaced: the attribute copy leaves no ACL the target lacks.
    EXPECT_NE(status_of(target).st_ino, inode);
#else
    // The POSIX build sees the default ACL in its new files' modes, and
    // writes in place.
    EXPECT_EQ(status_of(target).st_ino, inode);
#endif
    EXPECT_FALSE(has_attribute(target, "system.posix_acl_access"));
    EXPECT_EQ(status_of(target).st_mode & 07777, 0660u);
    EXPECT_EQ(nobody_may(target, nobody_), "");
    EXPECT_EQ(snapshot(dir).size(), 1u);
  }
#endif
}

}  // namespace

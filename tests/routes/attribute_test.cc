// A replaced file keeps its POSIX ACL and its extended attributes, and no
// one gains access through the replacement: where the ACL cannot be
// carried over, or the system refuses to show it, the file is written in
// place instead.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"
#include "traced_run.h"
#include "xattr_values.h"

namespace {

/// An ACL in which user 65534 may read and write, the owning group may only
/// read, the mask allows read and write, and others have nothing. The
/// file's group bits show the mask, so a copy of the mode alone would let
/// the group write.
std::string access_acl() { return acl_value(65534, 0); }

class AttributeTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
#ifndef QUORVELIN_HAVE_LIBACL
    GTEST_SKIP() << "built without libacl and libattr, which carry ACLs over";
#endif
    new_text_ = reference_text();
    target_ = dir_ / "out.c";
    write_file(target_, "old tables\n");
    const std::string acl = access_acl();
    if (setxattr(target_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system takes no ACL";
    }
    if (setxattr(target_.c_str(), "user.origin", "tables", 6, 0) != 0) {
      GTEST_SKIP() << "this file system takes no user attributes";
    }
    struct stat st {};
    ASSERT_EQ(stat(target_.c_str(), &st), 0);
    before_ = st;
    ASSERT_EQ(before_.st_mode & 07777, 0660u);
  }

  /// Checks that the file at the target has the old attributes and the new
  /// text, and that nothing else is left.
  void expect_attributes_kept() {
    struct stat st {};
    ASSERT_EQ(stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, before_.st_mode & 07777);
    EXPECT_EQ(attribute(target_, "system.posix_acl_access"), access_acl());
    EXPECT_EQ(attribute(target_, "user.origin"), "tables");
    EXPECT_EQ(read_file(target_), new_text_);
    EXPECT_EQ(snapshot(dir_).size(), 1u);
  }

  std::string new_text_;
  fs::path target_;
  struct stat before_ {};
};

TEST_F(AttributeTest, ReplacedFileKeepsItsAclAndAttributes) {
  const Outcome outcome = generate({"out.c"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  struct stat st {};
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before_.st_ino);
  expect_attributes_kept();
}

TEST_F(AttributeTest, AclThatCannotBeCarriedOverHasTheFileWrittenInPlace) {
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // As on a file system that keeps no ACL on the new file.
  const Outcome outcome =
      run_in(dir_, QUORVELIN_STRACE,
             traced(QUORVELIN_BIN, "out.c", {"-e", "inject=fsetxattr:error=EOPNOTSUPP"}));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  struct stat st {};
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before_.st_ino);
  expect_attributes_kept();
}

class RefusedAttributeCallTest : public ScratchDirTest {};

TEST_F(RefusedAttributeCallTest, NeitherAclNorAttributeIsLostOrGained) {
#ifdef QUORVELIN_POSIX_OUTPUT
  GTEST_SKIP() << "the POSIX build reads no attributes";
#endif
  if (const std::string why = strace_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Each as a sandbox answers it: not allowed, not provided, or as a file
  // system without attributes would, while the other calls work.
  const char* const calls[] = {
      "flistxattr:error=EOPNOTSUPP",   "flistxattr:error=EPERM",     "flistxattr:error=EACCES",
      "flistxattr:error=ENOSYS",       "fgetxattr:error=EOPNOTSUPP", "fgetxattr:error=ENOSYS",
      "fsetxattr:error=EOPNOTSUPP",    "fsetxattr:error=ENOSYS",     "fsetxattr:error=EPERM",
      "fremovexattr:error=EOPNOTSUPP", "fremovexattr:error=ENOSYS",
  };
  // The ACL on the target, with a user attribute or alone, or on its
  // directory as a default ACL that gives user 65534 read and write.
  const struct {
    const char* what;
    bool on_directory;
    bool with_attribute;
  } targets[] = {
      {"the file's ACL and attribute", false, true},
      {"the file's ACL", false, false},
      {"the directory's default ACL", true, false},
  };
  const std::string new_text = reference_text();
  int run = 0;
  for (const auto& t : targets) {
    for (const char* call : calls) {
      SCOPED_TRACE(std::string(call) + ", " + t.what);
      const fs::path dir = dir_ / std::to_string(++run);
      fs::create_directories(dir);
      const fs::path target = dir / "out.c";
      write_file(target, "old tables\n");
      const std::string acl = acl_value(65534, 0);
      const char* acl_name =
          t.on_directory ? "system.posix_acl_default" : "system.posix_acl_access";
      if (setxattr((t.on_directory ? dir : target).c_str(), acl_name, acl.data(), acl.size(), 0) !=
          0) {
        GTEST_SKIP() << "this file system takes no ACL";
      }
      if (t.with_attribute && setxattr(target.c_str(), "user.origin", "tables", 6, 0) != 0) {
        GTEST_SKIP() << "this file system takes no user attributes";
      }
      const std::string acl_before = attribute(target, "system.posix_acl_access");
      const std::string origin_before = attribute(target, "user.origin");

      const Outcome outcome =
          run_in(dir, QUORVELIN_STRACE,
                 traced(QUORVELIN_BIN, "out.c", {"-e", "inject=" + std::string(call)}));
      // Written, in place or replaced, or failed with the target kept: either
      // way with the same ACL and attributes, and nothing left beside it.
      if (outcome.status == 0) {
        EXPECT_EQ(read_file(target), new_text);
      } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(read_file(target), "old tables\n");
      }
      EXPECT_EQ(attribute(target, "system.posix_acl_access"), acl_before);
      EXPECT_EQ(attribute(target, "user.origin"), origin_before);
      EXPECT_EQ(snapshot(dir).size(), 1u);
    }
  }
}

}  // namespace

// A replaced file keeps its POSIX ACL and its extended attributes, and no
// one gains access through the replacement: where the ACL cannot be
// carried over, the file is written in place instead.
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

}  // namespace

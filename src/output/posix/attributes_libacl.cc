// The new file takes the ACL and extended attributes through libacl and
// libattr.
#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "attributes.h"
#include "new_file.h"  // refused

namespace {

/// Which extended attributes a copy carries: those the system's policy
/// (/etc/xattr.conf) lets it, but never file capabilities, which a write
/// in place would take away.
int carried_attribute(const char* name, struct error_context* context) {
  return std::strcmp(name, "security.capability") != 0 &&
         attr_copy_check_permissions(name, context);
}

/// Removes from the new file `fd` every attribute a copy would carry, so
/// that one taken earlier from a target that no longer has it goes. The
/// ACL is the permission copy's to set. False, errno set, on failure.
bool drop_carried_attributes(int fd) {
  // The kernel lists at most 64 KiB of names.
  static char names[65536];
  const ssize_t length = flistxattr(fd, names, sizeof names);
  if (length < 0) return refused(errno);  // a file system without attributes
  for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
    if (std::strncmp(name, "system.posix_acl_", 17) == 0) continue;
    if (carried_attribute(name, nullptr) && fremovexattr(fd, name) != 0) return false;
  }
  return true;
}

}  // namespace

Setup copy_permissions(int from, mode_t mode, int to) {
  // The permissions with any ACL, then the other extended attributes. A
  // file without an ACL takes none from its directory's default ACL.
  if (perm_copy_fd(nullptr, from, nullptr, to, nullptr) != 0 ||
      !drop_carried_attributes(to) ||
      attr_copy_fd(nullptr, from, nullptr, to, carried_attribute, nullptr) != 0) {
    return carry_over_failure();
  }
  // The copy carries the permission bits; the set-id and sticky bits follow
  // here, set or cleared, since a copy made earlier may have set them. The
  // group bits stay those of the ACL's mask.
  if (fchmod(to, mode) != 0) return carry_over_failure();
  return Setup::kDone;
}

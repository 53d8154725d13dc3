// Linux without libacl: a file with an ACL or other extended attributes is
// not replaced.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "attributes.h"
#include "new_file.h"  // refused

Setup copy_permissions(int from, mode_t mode, int to) {
  // Without the libraries that copy them, a file with an ACL or other
  // extended attributes is not replaced, so that none is lost; and an ACL
  // that the new file took from its directory's default ACL is removed, so
  // that it lets no one in whom the old file kept out.
  const ssize_t names = flistxattr(from, nullptr, 0);
  if (names > 0) return Setup::kRefused;
  if (names < 0 && !refused(errno)) return Setup::kFailed;
  if (fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA &&
      errno != ENOTSUP && errno != EOPNOTSUPP) {
    return carry_over_failure();
  }
  if (fchmod(to, mode) != 0) return carry_over_failure();
  return Setup::kDone;
}

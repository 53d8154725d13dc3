#include "new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "attributes.h"
#include "hidden_name.h"
#include "output_platform.h"
#include "sticky_rules.h"

#ifdef QUORVELIN_LINUX_OUTPUT
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif
#ifdef QUORVELIN_HAVE_LIBACL
#include <acl/libacl.h>
#include <attr/libattr.h>
#endif

namespace {

#ifdef QUORVELIN_LINUX_OUTPUT
/// Whether the directory `dir_fd` is append-only or immutable. statx reads
/// both flags through a descriptor opened for lookups only, as that of a
/// directory the user may not list is; the flag query is kept for file
/// systems that statx does not tell them for.
bool directory_flagged(int dir_fd) {
  constexpr auto kFlags = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  struct statx status {};
  if (statx(dir_fd, "", AT_EMPTY_PATH, 0, &status) == 0 &&
      (status.stx_attributes_mask & kFlags) == kFlags) {
    return (status.stx_attributes & kFlags) != 0;
  }
  int flags = 0;
  return ioctl(dir_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}
#endif

/// Whether carrying an owner, group, ACL or attribute over failed with
/// `error` because it may not be done: refused, or naming an id that this
/// user namespace does not map (EINVAL).
bool carry_over_refused(int error) { return refused(error) || error == EINVAL; }

#ifdef QUORVELIN_HAVE_LIBACL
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
#endif

}  // namespace

bool refused(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

int create_hidden_file(int dir_fd, const char* name, mode_t mode, char* hidden) {
  const char* base = std::strlen(name) + sizeof "..XXXXXX" - 1 <= NAME_MAX ? name : "quorvelin";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  HiddenSuffixes suffixes(static_cast<std::uint64_t>(now.tv_nsec) ^
                              (static_cast<std::uint64_t>(now.tv_sec) << 30),
                          static_cast<std::uint64_t>(getpid()));
  char* suffix = hidden;
  *suffix++ = '.';
  const std::size_t length = std::strlen(base);
  std::memcpy(suffix, base, length);
  suffix += length;
  *suffix++ = '.';
  suffix[kHiddenSuffixLength] = '\0';
  for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
    suffixes.next(suffix);
    const int fd = openat(dir_fd, hidden, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

Setup carry_over_failure() { return carry_over_refused(errno) ? Setup::kRefused : Setup::kFailed; }

Setup copy_attributes(int from, const struct stat& from_st, int to,
                      const struct stat& to_st) {
  // An owner or group that the user namespace does not map cannot be
  // given: the id seen is the overflow id, which may name someone else.
  if (owner_unmapped(from_st)) return Setup::kRefused;
  // The owner and group first: changing them clears the set-id bits.
  if ((from_st.st_uid != to_st.st_uid || from_st.st_gid != to_st.st_gid) &&
      fchown(to, from_st.st_uid, from_st.st_gid) != 0) {
    // A file given to the user, or to the user's group, would let them or
    // their group do more than the old one did.
    return carry_over_failure();
  }
  return copy_permissions(from, from_st.st_mode & 07777, to);
}

Setup copy_permissions(int from, mode_t mode, int to) {
#ifdef QUORVELIN_HAVE_LIBACL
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
#else
#ifdef QUORVELIN_LINUX_OUTPUT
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
#else
  (void)from;  // the POSIX calls read no attributes beyond its permission bits
#endif
  if (fchmod(to, mode) != 0) return carry_over_failure();
  return Setup::kDone;
#endif
}

bool replacement_refused(int dir_fd, const char* name, const struct stat& target) {
  struct stat dir;
  if (fstat(dir_fd, &dir) != 0) return false;  // the rename will tell
  if (!may_replace_in(dir, target)) return true;
  // A file mounted over the name cannot be renamed over.
  if (target.st_dev != dir.st_dev) return true;
#ifdef QUORVELIN_LINUX_OUTPUT
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx entry {};
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, 0, &entry) == 0 &&
      (entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;  // a bind mount from the same file system
  }
#endif
  // An append-only directory takes new names but never gives one up, and
  // an immutable one takes none.
  return directory_flagged(dir_fd);
#else
  (void)name;
  return false;
#endif
}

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

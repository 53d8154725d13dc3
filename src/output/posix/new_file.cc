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
#include "refusal.h"
#include "replace_rules.h"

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

bool remove_hidden_file(int dir_fd, const char* hidden, const struct stat& made) {
  struct stat st;
  if (fstatat(dir_fd, hidden, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (st.st_dev != made.st_dev || st.st_ino != made.st_ino) return true;  // not the run's
  return unlinkat(dir_fd, hidden, 0) == 0 || errno == ENOENT;
}

Setup copy_attributes(int from, const struct stat& from_st, int to,
                      const struct stat& to_st) {
  // An owner or group that the user namespace does not map cannot be
  // given: the id seen is the overflow id, which may name someone else.
  const Setup owners = check_owners_mapped(from_st);
  if (owners != Setup::kDone) return owners;
  // The owner and group first: changing them clears the set-id bits.
  if ((from_st.st_uid != to_st.st_uid || from_st.st_gid != to_st.st_gid) &&
      fchown(to, from_st.st_uid, from_st.st_gid) != 0) {
    // A file given to the user, or to the user's group, would let them or
    // their group do more than the old one did.
    return carry_over_failure();
  }
  return copy_permissions(from, from_st.st_mode & 07777, to);
}

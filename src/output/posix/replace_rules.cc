#include "replace_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "output_platform.h"

#ifdef QUORVELIN_LINUX_OUTPUT
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#endif

namespace {

/// Reads at most `size` - 1 bytes of the small file `path` into `text`,
/// ending them with a zero; false if it cannot be read.
bool read_small_file(const char* path, char* text, std::size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n < 0) return false;
  text[n] = '\0';
  return true;
}

/// The level of a protection setting in /proc/sys/fs: 0 where it is off
/// or the system has none, 2 (the strictest) where it cannot be read.
int protection_level(const char* setting) {
  char text[32];
  int level = 0;
  if (read_small_file(setting, text, sizeof text)) {
    if (std::from_chars(text, text + std::strlen(text), level).ec == std::errc{}) return level;
  } else if (errno == ENOENT && read_small_file("/proc/sys/fs/protected_hardlinks", text,
                                                sizeof text)) {
    return 0;  // a kernel older than the setting (Linux before 4.19)
  }
  // Unreadable, as where /proc is not mounted, is covered or is mounted
  // with subset=pid: the strictest level, refusing wherever a setting
  // could refuse the shell's `>`. The POSIX build does the same on Linux,
  // whose kernel keeps the rule whatever the build; no other kernel has
  // such a rule, so elsewhere nothing is refused for it.
#ifdef __linux__
  return 2;
#else
  return 0;
#endif
}

#ifdef QUORVELIN_LINUX_OUTPUT
/// Whether the run holds the capability `capability` in its own user
/// namespace.
bool holds_capability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

/// The id that `setting` (/proc/sys/kernel/overflowuid or overflowgid)
/// names; the kernel's default, 65534, where it cannot be read, as under
/// a /proc mounted with subset=pid.
long overflow_id(const char* setting) {
  char text[32];
  long id = 65534;
  if (read_small_file(setting, text, sizeof text)) {
    std::from_chars(text, text + std::strlen(text), id);
  }
  return id;
}

/// Whether the id map `path` (/proc/self/uid_map or gid_map) is the
/// identity over every id; false where it cannot be read.
bool maps_every_id(const char* path) {
  char text[128];
  if (!read_small_file(path, text, sizeof text)) return false;
  unsigned long range[3] = {};
  const char* at = text;
  const char* const end = text + std::strlen(text);
  for (unsigned long& field : range) {
    while (at < end && *at == ' ') ++at;
    at = std::from_chars(at, end, field).ptr;
  }
  while (at < end && (*at == ' ' || *at == '\n')) ++at;
  return range[0] == 0 && range[1] == 0 && range[2] == 4294967295ul && at == end;
}

/// Whether the run's user namespace maps every user and every group onto
/// itself, as the initial namespace does (a child namespace may too).
bool every_id_mapped() {
  return maps_every_id("/proc/self/uid_map") && maps_every_id("/proc/self/gid_map");
}
#endif

/// Whether the run holds CAP_FOWNER in its user namespace, which lets it
/// act on a file as the file's owner could where the namespace maps the
/// file's owner and group.
bool may_act_as_owner() {
#ifdef QUORVELIN_LINUX_OUTPUT
  return holds_capability(CAP_FOWNER);
#else
  return geteuid() == 0;
#endif
}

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

}  // namespace

bool owner_unmapped(const struct stat& file) {
#ifdef QUORVELIN_LINUX_OUTPUT
  // Every id that stat shows is mapped or is the overflow id. A namespace
  // may map the overflow id itself, so the id alone does not tell; unless
  // every id is mapped it is taken as unmapped, the safe side: such a file
  // is written in place rather than given to an id.
  if (every_id_mapped()) return false;
  return static_cast<long>(file.st_uid) == overflow_id("/proc/sys/kernel/overflowuid") ||
         static_cast<long>(file.st_gid) == overflow_id("/proc/sys/kernel/overflowgid");
#else
  (void)file;
  return false;
#endif
}

bool may_replace_in(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return true;
  if (owner_unmapped(file)) return false;
  const uid_t user = geteuid();
  return user == file.st_uid || user == dir.st_uid || may_act_as_owner();
}

bool redirection_refused(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return false;
  if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) return false;
  // Owners the namespace does not map all look alike, but are not.
  const bool same_owners = file.st_uid == dir.st_uid && !owner_unmapped(file) &&
                           !owner_unmapped(dir);
  if (same_owners || file.st_uid == geteuid()) return false;
  // Read only now: this case is rare, and the setting may change any time.
  const int level = protection_level(S_ISREG(file.st_mode) ? "/proc/sys/fs/protected_regular"
                                                           : "/proc/sys/fs/protected_fifos");
  if (level >= 1 && (dir.st_mode & S_IWOTH) != 0) return true;
  return level >= 2 && (dir.st_mode & S_IWGRP) != 0;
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

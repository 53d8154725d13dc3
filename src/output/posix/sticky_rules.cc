#include "sticky_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "output_platform.h"

#ifdef QUORVELIN_LINUX_OUTPUT
#include <linux/capability.h>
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

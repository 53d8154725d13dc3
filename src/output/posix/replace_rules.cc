#include "replace_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "replace_rules_system.h"
#include "small_file.h"

namespace {

/// The level of a protection setting in /proc/sys/fs: 0 where it is off
/// or the system has none, 2 (the strictest) where it cannot be read.
int protection_level(const char* setting) {
  char text[32];
  if (read_small_file(setting, text, sizeof text)) {
    int level = 0;
    if (std::from_chars(text, text + std::strlen(text), level).ec == std::errc{}) return level;
  } else if (errno == ENOENT && read_small_file("/proc/sys/fs/protected_hardlinks", text,
                                                sizeof text)) {
    return 0;  // a kernel older than the setting (Linux before 4.19)
  }
  // Unreadable, as where /proc is not mounted, is covered or is mounted
  // with subset=pid: the strictest level, refusing wherever a setting
  // could refuse the shell's `>`. The POSIX build does the same on Linux,
  // whose kernel keeps the rule whatever the build; no other kernel has
  // such a rule, so elsewhere nothing is refused for it: CMakeLists.txt
  // chooses by the system, not by the build.
  return QUORVELIN_UNREADABLE_PROTECTION_LEVEL;
}

}  // namespace

Setup check_owners_mapped(const struct stat& file) {
  switch (owner_unmapped(file)) {
    case Owners::kMapped:
      return Setup::kDone;
    case Owners::kUnmapped:
      return Setup::kRefused;
    case Owners::kUntold:
      break;
  }
  return Setup::kFailed;
}

Setup may_replace_in(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return Setup::kDone;
  const Setup owners = check_owners_mapped(file);
  if (owners != Setup::kDone) return owners;
  const uid_t user = geteuid();
  const bool may = user == file.st_uid || user == dir.st_uid || may_act_as_owner();
  return may ? Setup::kDone : Setup::kRefused;
}

bool redirection_refused(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return false;
  if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) return false;
  // Owners the namespace does not map all look alike, but are not.
  const bool same_owners = file.st_uid == dir.st_uid && owner_unmapped(file) == Owners::kMapped &&
                           owner_unmapped(dir) == Owners::kMapped;
  if (same_owners || file.st_uid == geteuid()) return false;
  // Read only now: this case is rare, and the setting may change any time.
  const int level = protection_level(S_ISREG(file.st_mode) ? "/proc/sys/fs/protected_regular"
                                                           : "/proc/sys/fs/protected_fifos");
  if (level >= 1 && (dir.st_mode & S_IWOTH) != 0) return true;
  return level >= 2 && (dir.st_mode & S_IWGRP) != 0;
}

bool link_refused(const struct stat& dir, const struct stat& link) {
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
  if (link.st_uid == geteuid() || link.st_uid == dir.st_uid) return false;
  return protection_level("/proc/sys/fs/protected_symlinks") >= 1;
}

Setup check_replacement_rules(int dir_fd, const struct stat& dir, const char* name,
                              const struct stat& target) {
  const Setup allowed = may_replace_in(dir, target);
  if (allowed != Setup::kDone) return allowed;
  // A file mounted over the name cannot be renamed over.
  const bool other_device = target.st_dev != dir.st_dev;
  return mounted_or_flagged(dir_fd, name, other_device) ? Setup::kRefused : Setup::kDone;
}

// Linux: who may act as an owner is the capability the run holds in its user
// namespace, which ids it does not map is read from its id maps and the
// overflow ids, and a directory's flags and the mount points in it are read
// through statx.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "replace_rules.h"
#include "replace_rules_system.h"
#include "small_file.h"

namespace {

/// Whether the run holds the capability `capability` in its own user
/// namespace.
bool holds_capability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

/// Whether a file could not be read for want of a descriptor, of the run's
/// or the system's: what it holds is then not known, and nothing may be
/// taken in its place.
bool no_descriptor_left() { return errno == EMFILE || errno == ENFILE; }

/// The id that `setting` (/proc/sys/kernel/overflowuid or overflowgid)
/// names; the kernel's default, 65534, where it cannot be read, as under
/// a /proc mounted with subset=pid; -1 where no descriptor was left.
long overflow_id(const char* setting) {
  char text[32];
  long id = 65534;
  if (read_small_file(setting, text, sizeof text)) {
    std::from_chars(text, text + std::strlen(text), id);
  } else if (no_descriptor_left()) {
    return -1;
  }
  return id;
}

/// Whether the id map `path` (/proc/self/uid_map or gid_map) is the
/// identity over every id (kMapped); kUnmapped where it is not or cannot be
/// read, kUntold where no descriptor was left to read it.
Owners maps_every_id(const char* path) {
  char text[128];
  if (!read_small_file(path, text, sizeof text)) {
    return no_descriptor_left() ? Owners::kUntold : Owners::kUnmapped;
  }
  unsigned long range[3] = {};
  const char* at = text;
  const char* const end = text + std::strlen(text);
  for (unsigned long& field : range) {
    while (at < end && *at == ' ') ++at;
    at = std::from_chars(at, end, field).ptr;
  }
  while (at < end && (*at == ' ' || *at == '\n')) ++at;
  const bool identity = range[0] == 0 && range[1] == 0 && range[2] == 4294967295ul && at == end;
  return identity ? Owners::kMapped : Owners::kUnmapped;
}

/// Whether the run's user namespace maps every user and every group onto
/// itself, as the initial namespace does (a child namespace may too), as
/// maps_every_id tells of both maps. Read once: a namespace's maps never
/// change once written. Maps untold for want of a descriptor are read
/// again when next asked.
Owners every_id_mapped() {
  static Owners known = Owners::kUntold;
  if (known == Owners::kUntold) {
    const Owners users = maps_every_id("/proc/self/uid_map");
    known = users == Owners::kMapped ? maps_every_id("/proc/self/gid_map") : users;
  }
  return known;
}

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

}  // namespace

/// Whether the run holds CAP_FOWNER in its user namespace, which lets it
/// act on a file as the file's owner could where the namespace maps the
/// file's owner and group.
bool may_act_as_owner() {
  return holds_capability(CAP_FOWNER);
}

Owners owner_unmapped(const struct stat& file) {
  // Every id that stat shows is mapped or is the overflow id. A namespace
  // may map the overflow id itself, so the id alone does not tell; unless
  // every id is mapped it is taken as unmapped, the safe side: such a file
  // is written in place rather than given to an id. A map unread for want
  // of a descriptor tells nothing, not even that.
  const Owners maps = every_id_mapped();
  if (maps != Owners::kUnmapped) return maps;
  const long overflow_uid = overflow_id("/proc/sys/kernel/overflowuid");
  const long overflow_gid = overflow_id("/proc/sys/kernel/overflowgid");
  if (overflow_uid < 0 || overflow_gid < 0) return Owners::kUntold;
  const bool unmapped = static_cast<long>(file.st_uid) == overflow_uid ||
                        static_cast<long>(file.st_gid) == overflow_gid;
  return unmapped ? Owners::kUnmapped : Owners::kMapped;
}

bool mounted_or_flagged(int dir_fd, const char* name, bool other_device) {
  bool mounted = other_device;
#ifdef STATX_ATTR_MOUNT_ROOT
  // The mount itself tells, where the kernel says (Linux 5.8 and later):
  // a bind mount from the same file system has the directory's device, and
  // on an overlay of two file systems a file that is no mount point may
  // show another device than its directory.
  struct statx entry {};
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, 0, &entry) == 0 &&
      (entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    mounted = (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
#endif
  // An append-only directory takes new names but never gives one up, and
  // an immutable one takes none.
  return mounted || directory_flagged(dir_fd);
}

// What POSIX offers: root alone acts as any file's owner, and every id is
// taken as mapped. What the POSIX build cannot know: user namespaces, a
// directory's append-only or immutable flags, or a bind mount from the same
// file system over a name, whose rename the kernel would refuse. A file
// that shows another device than its directory is taken for a mount point,
// as one on an overlay of two file systems may be, and written in place.
#include <sys/stat.h>
#include <unistd.h>

#include "replace_rules.h"
#include "replace_rules_system.h"

/// Whether the run is root, who may act on a file as its owner could.
bool may_act_as_owner() {
  return geteuid() == 0;
}

Owners owner_unmapped(const struct stat& file) {
  (void)file;
  return Owners::kMapped;
}

bool mounted_or_flagged(int dir_fd, const char* name, bool other_device) {
  (void)dir_fd;
  (void)name;
  return other_device;
}

// The rules for whether a file may be replaced: what the kernel allows in
// a sticky directory, such as /tmp (whose files may be renamed over, and
// which existing files a shell's redirection may not open), in append-only
// and immutable directories and over mount points, and which ids a user
// namespace does not map.
#ifndef QUORVELIN_REPLACE_RULES_H_
#define QUORVELIN_REPLACE_RULES_H_

#include <sys/stat.h>

#include "system_output.h"

/// What the run can tell of a file's owner and group.
enum class Owners {
  kMapped,    ///< both are ids that the run's user namespace maps
  kUnmapped,  ///< one may be an id it does not map
  kUntold,    ///< the id maps could not be read for want of a descriptor
};

/// Whether the owner or group of `file` is one that the run's user
/// namespace does not map: the kernel shows such an id as the overflow id,
/// so it cannot be compared with other ids nor given to another file.
/// Where the maps cannot be read at all, the safe side: kUnmapped; where
/// only a descriptor was lacking, the run cannot go on: kUntold.
Owners owner_unmapped(const struct stat& file);

/// owner_unmapped as a step of the replacement: kDone where the owners of
/// `file` are mapped, kRefused where one may not be, kFailed where they
/// cannot be told.
Setup check_owners_mapped(const struct stat& file);

/// Whether the run may rename a new file over `file`, an entry of the
/// directory `dir`: always outside a sticky directory; inside one, if the
/// run owns the file or the directory, or holds CAP_FOWNER over the file
/// (root in the file's user namespace). kFailed where its owners cannot
/// be told.
Setup may_replace_in(const struct stat& dir, const struct stat& file);

/// Whether the kernel would refuse a shell's `>` on the existing `file` in
/// `dir` under fs.protected_regular or fs.protected_fifos: a regular file
/// or FIFO in a sticky directory, owned by neither the run's user nor the
/// directory's owner, the directory writable by others (setting 1) or by
/// its group (setting 2), a setting that cannot be read taken as 2. Root
/// is not exempt.
bool redirection_refused(const struct stat& dir, const struct stat& file);

/// Whether the kernel would refuse to follow the symbolic link `link`, an
/// entry of `dir`, for the run under fs.protected_symlinks: a link in a
/// sticky directory that others may write, owned by neither the run's user
/// nor the directory's owner. Root is not exempt; a setting that cannot be
/// read is taken as on.
bool link_refused(const struct stat& dir, const struct stat& link);

/// Whether the directory `dir_fd`, whose status is `dir`, would refuse the
/// rename of a new file over `target`, its entry `name` (kRefused): a
/// sticky directory that keeps the file for its owner, an append-only or
/// immutable directory, or a target that is a mount point. kFailed where
/// the target's owners cannot be told.
Setup check_replacement_rules(int dir_fd, const struct stat& dir, const char* name,
                              const struct stat& target);

#endif  // QUORVELIN_REPLACE_RULES_H_

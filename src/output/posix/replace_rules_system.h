// What the rules for replacing ask of the system: who may act as a file's
// owner, and what refuses a rename beyond modes and owners. Each way
// (replace_rules_linux.cc or replace_rules_posix.cc) also tells which owners
// the user namespace does not map, owner_unmapped in replace_rules.h.
#ifndef QUORVELIN_REPLACE_RULES_SYSTEM_H_
#define QUORVELIN_REPLACE_RULES_SYSTEM_H_

#include <cstddef>

/// Whether the run may act on any file as the file's owner could, where
/// its user namespace maps the file's owner and group.
bool may_act_as_owner();

/// Whether the entry `name` of the directory `dir_fd` is a mount point, or
/// the directory is append-only or immutable, as far as this system can
/// tell. `other_device` says whether the file shows another device than
/// its directory, which is taken for a mount point where the mount itself
/// cannot be asked.
bool mounted_or_flagged(int dir_fd, const char* name, bool other_device);

#endif  // QUORVELIN_REPLACE_RULES_SYSTEM_H_

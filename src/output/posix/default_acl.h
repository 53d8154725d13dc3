// How a replacement's new file meets a default ACL of its directory, which
// gives new files entries of its own. On Linux the attribute copy removes
// them (default_acl_linux.cc); with POSIX calls alone they are seen only in
// new files' modes (default_acl_posix.cc), as CMakeLists.txt picks.
#ifndef QUORVELIN_DEFAULT_ACL_H_
#define QUORVELIN_DEFAULT_ACL_H_

#include <sys/stat.h>

#include "system_output.h"  // Setup

/// Whether a default ACL of the directory `dir_fd` forbids replacing its
/// entry `name`, seen before the new file is made: kRefused where it does,
/// or where the directory keeps a probe as an append-only one does, kFailed
/// where a probe cannot be made for another reason. `hidden` (NAME_MAX + 1
/// bytes) takes the name of any probe made.
Setup check_default_acl(int dir_fd, const char* name, char* hidden);

/// Creates the new file that is to replace `name` in `dir_fd`, readable and
/// writable by its owner alone, and stores its name in `hidden`. Returns
/// its descriptor, or -1 with errno set.
int create_replacement_file(int dir_fd, const char* name, char* hidden);

/// Whether the new file `fd`, whose status is `st`, took entries of a
/// default ACL that the copied permissions would open up.
bool took_default_acl(int fd, const struct stat& st);

#endif  // QUORVELIN_DEFAULT_ACL_H_

// How the new file takes the permissions, ACL and extended attributes of
// the file it replaces, once it has that file's owner and group: through
// libacl (attributes_libacl.cc), on Linux without it (attributes_xattr.cc)
// or with POSIX calls alone (attributes_posix.cc), as CMakeLists.txt picks.
#ifndef QUORVELIN_ATTRIBUTES_H_
#define QUORVELIN_ATTRIBUTES_H_

#include <sys/types.h>

#include "system_output.h"  // Setup

/// Gives the new file `to` the permission bits `mode`, with the set-id and
/// sticky bits, and the ACL and extended attributes of the file `from`.
Setup copy_permissions(int from, mode_t mode, int to);

#endif  // QUORVELIN_ATTRIBUTES_H_

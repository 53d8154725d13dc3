// The run's own new file, made beside the file it is to replace, and how it
// takes that file's attributes.
#ifndef QUORVELIN_NEW_FILE_H_
#define QUORVELIN_NEW_FILE_H_

#include <sys/stat.h>

#include "system_output.h"  // Setup

/// Creates a new, empty, hidden file in the directory `dir_fd` beside
/// `name`: `.NAME.XXXXXX`, or `.quorvelin.XXXXXX` when that would be longer
/// than a name may be. Stores its name in `hidden` (NAME_MAX + 1 bytes) and
/// returns its descriptor, or -1 with errno set.
int create_hidden_file(int dir_fd, const char* name, mode_t mode, char* hidden);

/// Removes the file `hidden` in the directory `dir_fd` if it is still the
/// file `made`, so that nothing else is removed under its name; safe in a
/// signal handler. False where the name may still hold it: where it could
/// not be looked at or removed.
bool remove_hidden_file(int dir_fd, const char* hidden, const struct stat& made);

/// Gives the new file `to` (whose status is `to_st`) the owner, group,
/// permissions, ACL and extended attributes of the file `from` (`from_st`),
/// but for file capabilities, which a write would take away. The new file
/// keeps no ACL that `from` lacks.
Setup copy_attributes(int from, const struct stat& from_st, int to,
                      const struct stat& to_st);

#endif  // QUORVELIN_NEW_FILE_H_

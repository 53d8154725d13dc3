// The run's own new file, made beside the file it is to replace: the text
// is written there and renamed over the target only once it is complete.
#ifndef QUORVELIN_NEW_FILE_H_
#define QUORVELIN_NEW_FILE_H_

#include <sys/stat.h>

/// Creates a new, hidden file in the directory of `target` and returns its
/// descriptor, or -1 if none can be made there or if the directory would
/// refuse to let it replace `existing`. It gets the permission bits of
/// `existing` and, where the process may set them, its owner and group; with
/// no existing file, those of a file made by open with 0666. From here on an
/// exit, SIGINT, SIGTERM or SIGHUP removes the new file, unless the process
/// started with that signal ignored.
int create_new_file(const char* target, const struct stat* existing);

/// Renames the new file over `target`. Returns false, errno set, if refused.
bool rename_new_file(const char* target);

/// Removes the new file if its name still holds it and it has not been
/// renamed; safe to call from a signal handler.
void remove_new_file();

#endif  // QUORVELIN_NEW_FILE_H_

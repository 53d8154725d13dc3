// What finding a place asks of the system: how a directory is opened, and
// how a name is known to be one of the run's own descriptors.
#ifndef QUORVELIN_PLACE_SYSTEM_H_
#define QUORVELIN_PLACE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

/// What own_descriptor gives, errno set, when it cannot tell.
inline constexpr int kCannotTell = -2;

/// Whether a directory lies on /proc, as far as the system tells.
enum class OnProc {
  kNo,
  kYes,
  kUntold,  ///< the system refused to tell (a sandbox's filter, an I/O error)
};

/// A descriptor of the directory `path`, relative to `from`, open at least
/// for lookups, or -1 with errno set.
int open_directory(int from, const char* path);

/// Reads the symbolic link `name` in the directory `dir_fd`: its text, at
/// most `size` bytes, into `text` (not ended with a zero), and its status
/// into `link`, both from the same object where the system allows. Returns
/// the text's length, or -1 with errno set (EINVAL where the entry is no
/// link any more, ENOENT where it is gone).
ssize_t read_link(int dir_fd, const char* name, char* text, std::size_t size, struct stat* link);

/// Whether the directory `dir_fd` lies on /proc, as far as this system can
/// tell.
OnProc on_procfs(int dir_fd);

/// The run's descriptor that `name` in the directory `dir_fd` is, -1 if
/// none, or kCannotTell. `proc` tells whether the directory is on /proc.
int own_descriptor(int dir_fd, const char* name, OnProc proc);

/// The run's descriptor that `path` names by a name that POSIX systems give
/// them, whether /dev has it or not, or -1.
int conventional_descriptor(const char* path);

#endif  // QUORVELIN_PLACE_SYSTEM_H_

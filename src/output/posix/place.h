// Where an output path finally leads: a directory and a name in it, found
// through the path's chain of symbolic links, or one of the run's own
// descriptors that the path names.
#ifndef QUORVELIN_PLACE_H_
#define QUORVELIN_PLACE_H_

#include <sys/stat.h>

#include <climits>

/// The end of an output path's links.
struct Place {
  /// An open descriptor of the directory that holds, or would hold, the file;
  /// -1 when the path names a descriptor.
  int dir_fd = -1;
  /// The file's name in that directory.
  char name[NAME_MAX + 1] = {};
  /// The run's descriptor that the path names (/dev/stdout, /dev/fd/N, a
  /// name in a /proc listing of this process's descriptors, or a link to
  /// one), or -1.
  int descriptor = -1;
  /// Whether the name lies in a directory of /proc (any mount of it), where
  /// nothing can be created or renamed and a link is the kernel's to follow:
  /// the name is kept as it is, link or not, and a regular file reached
  /// through it is written in place, never replaced. False for a descriptor.
  bool in_proc = false;
  /// Whether a symbolic link led to the name.
  bool through_link = false;
  /// What the last look at the name saw there, where it found a file that
  /// is no link; nothing was there, or the look was not made, where false.
  bool entry_seen = false;
  struct stat entry = {};
};

/// Follows `path` through its symbolic links, each relative one from its
/// own directory, and fills `place`; the file at the end need not exist.
/// Links are not followed past a directory of /proc. Only the directory
/// parts are looked up by the kernel, so a name may reach as deep as any
/// path the kernel accepts. Returns false, errno set, on a loop, a missing
/// or unusable directory, a final name that cannot name a file ("", "." or
/// ".."), or one longer than NAME_MAX.
bool find_place(const char* path, Place* place);

#endif  // QUORVELIN_PLACE_H_

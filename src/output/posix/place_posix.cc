// What POSIX offers: the conventional names, /dev and /dev/fd, compared by
// identity, and /proc/self/fd where there is one. What the POSIX build
// cannot know: the other /proc listings of this process's descriptors
// (/proc/thread-self/fd, /proc/PID/task/TID/fd, any of them under a second
// mount of /proc), nor a /proc mounted anywhere but at /proc, since POSIX
// tells no file system's type. A name under such a mount is followed as a
// link by its text, so the file a descriptor there points to can be
// replaced; a name in one of the other listings under /proc is kept as a
// name in /proc, never replaced but not written through the descriptor
// either.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor_name.h"
#include "place_system.h"

/// Opens the directory `path` (relative to `from`) for the lookups and
/// changes made in it.
int open_directory(int from, const char* path) {
  int fd = openat(from, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory the user may search and write but not list.
#ifdef O_SEARCH
  if (fd < 0 && errno == EACCES) fd = openat(from, path, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
  return fd;
}

ssize_t read_link(int dir_fd, const char* name, char* text, std::size_t size, struct stat* link) {
  // POSIX opens no link itself: its status and text are read by name, so
  // another user may swap it in between.
  if (fstatat(dir_fd, name, link, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  return readlinkat(dir_fd, name, text, size);
}

namespace {

/// Whether `path` is the directory `dir`.
bool is_directory(const struct stat& dir, const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && st.st_dev == dir.st_dev && st.st_ino == dir.st_ino;
}

}  // namespace

/// Whether the directory `dir_fd` lies on the file system mounted at /proc,
/// where there is one.
OnProc on_procfs(int dir_fd) {
  struct stat dir, proc, root;
  const bool on_proc = fstat(dir_fd, &dir) == 0 && stat("/proc", &proc) == 0 &&
                       stat("/", &root) == 0 && proc.st_dev != root.st_dev &&
                       dir.st_dev == proc.st_dev;
  return on_proc ? OnProc::kYes : OnProc::kNo;
}

/// The run's descriptor that `name` in the directory `dir_fd` is, by the
/// names POSIX systems give them, or -1.
int own_descriptor(int dir_fd, const char* name, OnProc proc) {
  (void)proc;  // /dev/fd need not lie on /proc
  struct stat dir;
  if (fstat(dir_fd, &dir) != 0) return -1;
  if (is_directory(dir, "/dev")) {
    if (std::strcmp(name, "stdin") == 0) return 0;
    if (std::strcmp(name, "stdout") == 0) return 1;
    if (std::strcmp(name, "stderr") == 0) return 2;
  }
  const int number = descriptor_number(name);
  if (number >= 0 && (is_directory(dir, "/dev/fd") || is_directory(dir, "/proc/self/fd"))) {
    return number;
  }
  return -1;
}

/// The names that POSIX systems give the run's own descriptors, which a
/// shell's redirection knows even where /dev lacks them.
int conventional_descriptor(const char* path) {
  if (std::strcmp(path, "/dev/stdin") == 0) return 0;
  if (std::strcmp(path, "/dev/stdout") == 0) return 1;
  if (std::strcmp(path, "/dev/stderr") == 0) return 2;
  if (std::strncmp(path, "/dev/fd/", 8) == 0) return descriptor_number(path + 8);
  return -1;
}

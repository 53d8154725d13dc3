#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_platform.h"
#include "place_system.h"

#ifdef QUORVELIN_LINUX_OUTPUT
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace {

/// As many links as the kernel follows in one lookup before it calls it a
/// loop.
constexpr int kMaxLinks = 40;

/// Splits `path` at its last slash: opens the directory before it (the
/// working directory if there is none) relative to `from`, replacing
/// place->dir_fd, and stores the last name. False, errno set, on failure.
bool step_to(int from, const char* path, Place* place) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  const std::size_t length = std::strlen(name);
  if (length > NAME_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  int dir_fd;
  if (slash == nullptr) {
    dir_fd = open_directory(from, ".");
  } else if (slash == path) {
    dir_fd = open_directory(from, "/");
  } else {
    // The directory part keeps its final slash, so that a link to a
    // directory there is followed like any other component.
    char directory[PATH_MAX];
    const std::size_t kept = static_cast<std::size_t>(name - path);
    if (kept >= sizeof directory) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(directory, path, kept);
    directory[kept] = '\0';
    dir_fd = open_directory(from, directory);
  }
  if (dir_fd < 0) return false;
  if (place->dir_fd >= 0) close(place->dir_fd);
  place->dir_fd = dir_fd;
  std::memcpy(place->name, name, length + 1);
  return true;
}

/// Whether `name` can name no file: empty, or the directory itself or its
/// parent.
bool names_no_file(const char* name) {
  return name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

int descriptor_number(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > 9 || (name[0] == '0' && length > 1)) return -1;
  int number = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    number = number * 10 + (*c - '0');
  }
  return number;
}

#ifdef QUORVELIN_LINUX_OUTPUT
/// Opens the directory `path` (relative to `from`) for the lookups and
/// changes made in it.
int open_directory(int from, const char* path) {
  int fd = openat(from, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory the user may search and write but not list.
  if (fd < 0 && errno == EACCES) fd = openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

/// Whether the directory `dir_fd` lies on a mount of /proc.
bool on_procfs(int dir_fd) {
  struct statfs fs;
  return fstatfs(dir_fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

namespace {

/// Whether the /proc directory `dir_fd` lists this process's descriptors:
/// 1 if it does, 0 if not, -1 with errno set if no pipe can be made to
/// tell. A listing may be bound from a mount of /proc that the run cannot
/// see, so the kernel is asked instead: only the run's own listing (PID/fd,
/// or PID/task/TID/fd of its one thread) leads from a fresh pipe's number
/// to that pipe.
int is_own_descriptor_table(int dir_fd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  char number[16];
  std::snprintf(number, sizeof number, "%d", ends[0]);
  struct stat listed, pipe_st;
  const bool own = fstatat(dir_fd, number, &listed, 0) == 0 && fstat(ends[0], &pipe_st) == 0 &&
                   listed.st_dev == pipe_st.st_dev && listed.st_ino == pipe_st.st_ino;
  close(ends[0]);
  close(ends[1]);
  return own ? 1 : 0;
}

}  // namespace

/// The run's descriptor that `name` in the directory `dir_fd` is, -1 if
/// none, or kCannotTell.
int own_descriptor(int dir_fd, const char* name, bool in_proc) {
  if (!in_proc) return -1;
  const int number = descriptor_number(name);
  if (number < 0) return -1;
  const int own = is_own_descriptor_table(dir_fd);
  return own < 0 ? kCannotTell : own == 1 ? number : -1;
}

// Linux knows the run's descriptors by what they are, through /proc, and
// not by their names.
int conventional_descriptor(const char*) { return -1; }
#else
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

namespace {

/// Whether `path` is the directory `dir`.
bool is_directory(const struct stat& dir, const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && st.st_dev == dir.st_dev && st.st_ino == dir.st_ino;
}

}  // namespace

/// Whether the directory `dir_fd` lies on the file system mounted at /proc,
/// where there is one.
bool on_procfs(int dir_fd) {
  struct stat dir, proc, root;
  return fstat(dir_fd, &dir) == 0 && stat("/proc", &proc) == 0 && stat("/", &root) == 0 &&
         proc.st_dev != root.st_dev && dir.st_dev == proc.st_dev;
}

/// The run's descriptor that `name` in the directory `dir_fd` is, by the
/// names POSIX systems give them, or -1.
int own_descriptor(int dir_fd, const char* name, bool in_proc) {
  (void)in_proc;  // /dev/fd need not lie on /proc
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
#endif

bool find_place(const char* path, Place* place) {
  place->descriptor = conventional_descriptor(path);
  if (place->descriptor >= 0) return true;
  if (!step_to(AT_FDCWD, path, place)) return false;
  for (int links = 0;; ++links) {
    if (names_no_file(place->name)) {
      errno = EISDIR;
      break;
    }
    // A name in a listing of the run's descriptors is one of them, open or
    // not.
    const bool in_proc = on_procfs(place->dir_fd);
    const int number = own_descriptor(place->dir_fd, place->name, in_proc);
    // A descriptor taken for a file in /proc would be written over from
    // its start.
    if (number == kCannotTell) break;
    if (number >= 0) {
      close(place->dir_fd);
      place->dir_fd = -1;
      place->descriptor = number;
      return true;
    }
    // A link in /proc, such as another process's descriptor, need not say
    // by its text where it leads; the kernel follows it when it is opened.
    if (in_proc) {
      place->in_proc = true;
      return true;
    }
    struct stat st;
    if (fstatat(place->dir_fd, place->name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;  // nothing there yet
      break;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) {
      errno = ELOOP;
      break;
    }
    char link[PATH_MAX];
    const ssize_t n = readlinkat(place->dir_fd, place->name, link, sizeof link);
    if (n < 0) break;
    if (static_cast<std::size_t>(n) == sizeof link) {
      errno = ENAMETOOLONG;
      break;
    }
    link[n] = '\0';
    // An absolute link starts again from the root; the lookup of a relative
    // one starts in the link's own directory.
    if (!step_to(place->dir_fd, link, place)) break;
  }
  const int error = errno;
  if (place->dir_fd >= 0) close(place->dir_fd);
  place->dir_fd = -1;
  errno = error;
  return false;
}

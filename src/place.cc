#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output_platform.h"

namespace {

/// As many links as the kernel follows in one lookup before it calls it a
/// loop.
constexpr int kMaxLinks = 40;

/// Opens the directory `path` (relative to `from`) for the lookups and
/// changes made in it.
int open_directory(int from, const char* path) {
  int fd = openat(from, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory the user may search and write but not list.
#ifdef QUORVELIN_LINUX_OUTPUT
  if (fd < 0 && errno == EACCES) fd = openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
  if (fd < 0 && errno == EACCES) fd = openat(from, path, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
  return fd;
}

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

/// The descriptor number that `name` spells in decimal, as /proc lists
/// them (no leading zero), or -1.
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
/// Whether `dir_fd` is this process's directory of descriptors, which
/// /dev/fd, /proc/self/fd and /proc/PID/fd all are.
bool is_own_descriptor_directory(int dir_fd) {
  struct stat dir, own;
  const int own_fd = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (own_fd < 0) return false;
  const bool same = fstat(dir_fd, &dir) == 0 && fstat(own_fd, &own) == 0 &&
                    dir.st_dev == own.st_dev && dir.st_ino == own.st_ino;
  close(own_fd);
  return same;
}
#else
/// The names that POSIX systems give the run's own descriptors, which a
/// shell's redirection treats the same way.
int conventional_descriptor(const char* path) {
  if (std::strcmp(path, "/dev/stdin") == 0) return 0;
  if (std::strcmp(path, "/dev/stdout") == 0) return 1;
  if (std::strcmp(path, "/dev/stderr") == 0) return 2;
  if (std::strncmp(path, "/dev/fd/", 8) == 0) return descriptor_number(path + 8);
  return -1;
}
#endif

}  // namespace

bool find_place(const char* path, Place* place) {
#ifndef QUORVELIN_LINUX_OUTPUT
  place->descriptor = conventional_descriptor(path);
  if (place->descriptor >= 0) return true;
#endif
  if (!step_to(AT_FDCWD, path, place)) return false;
  for (int links = 0;; ++links) {
    if (names_no_file(place->name)) {
      errno = EISDIR;
      break;
    }
#ifdef QUORVELIN_LINUX_OUTPUT
    // A name in /proc/self/fd is one of the run's descriptors, open or not.
    const int number = descriptor_number(place->name);
    if (number >= 0 && is_own_descriptor_directory(place->dir_fd)) {
      close(place->dir_fd);
      place->dir_fd = -1;
      place->descriptor = number;
      return true;
    }
#endif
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

#include "place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "place_system.h"
#include "replace_rules.h"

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
    const OnProc proc = on_procfs(place->dir_fd);
    const int number = own_descriptor(place->dir_fd, place->name, proc);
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
    if (proc == OnProc::kYes) {
      place->in_proc = true;
      return true;
    }
    struct stat st;
    if (fstatat(place->dir_fd, place->name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;  // nothing there yet
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      place->entry_seen = true;
      place->entry = st;
      return true;
    }
    if (links == kMaxLinks) {
      errno = ELOOP;
      break;
    }
    char link[PATH_MAX];
    struct stat link_st, dir;
    const ssize_t n = read_link(place->dir_fd, place->name, link, sizeof link, &link_st);
    if (n < 0) {
      // Changed since the look above: looked at again, as another link.
      if (errno == EINVAL || errno == ENOENT) continue;
      break;
    }
    if (static_cast<std::size_t>(n) == sizeof link) {
      errno = ENAMETOOLONG;
      break;
    }
    // The kernel's rule for following another user's link, on the very
    // link read: the text of a link that the kernel would not follow is
    // never taken as the place.
    if (fstat(place->dir_fd, &dir) != 0) break;
    if (link_refused(dir, link_st)) {
      errno = EACCES;
      break;
    }
    place->through_link = true;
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

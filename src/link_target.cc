#include "link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

/// As many links as the kernel follows in one lookup before it calls it a
/// loop.
constexpr int kMaxLinks = 40;

/// The length of the directory part of `path`, up to and including its last
/// slash; 0 if it has none.
std::size_t directory_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

}  // namespace

bool final_target(const char* path, char* target, std::size_t size) {
  const std::size_t length = std::strlen(path);
  if (length >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(target, path, length + 1);
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(target, &st) != 0) {
      if (errno != ENOENT) return false;
      // Nothing there yet. No file can be made under an empty name, or a
      // name that ends in a slash, which only a directory may have.
      const std::size_t end = std::strlen(target);
      if (end == 0) return false;
      if (target[end - 1] == '/') {
        errno = EISDIR;
        return false;
      }
      return true;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(target, link, sizeof link);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) == sizeof link) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::size_t kept = link[0] == '/' ? 0 : directory_length(target);
    if (kept + static_cast<std::size_t>(n) >= size) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(target + kept, link, static_cast<std::size_t>(n));
    target[kept + static_cast<std::size_t>(n)] = '\0';
  }
}

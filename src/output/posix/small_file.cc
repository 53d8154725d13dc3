/*
 * Takes a file's start in a single read, silently dropping whatever exceeds the buffer.
 */
#include "small_file.h"

#include <fcntl.h>
#include <unistd.h>

bool read_small_file(const char* path, char* text, std::size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // `size` must be at least 1, as 0 would wrap around.
  const ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n < 0) return false;
  text[n] = '\0';
  return true;
}

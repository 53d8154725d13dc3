#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/resource.h>

#include <cerrno>

#include "disk_space.h"

namespace {

/// Whether the run's file-size limit lets a file grow to `length` bytes;
/// fallocate does not check it, and a write past it fails halfway.
bool within_file_size_limit(off_t length) {
  rlimit limit{};
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         static_cast<rlim_t>(length) <= limit.rlim_cur;
}

}  // namespace

bool reserve_room_for(std::FILE* stream) {
  const off_t length = ftello(stream);
  if (length > 0 && !within_file_size_limit(length)) {
    __fpurge(stream);
    return false;
  }
  // Beyond the file's end, without changing its length: the write that
  // follows sets it. Where the blocks are already the file's this reserves
  // nothing, as on a copy-on-write file system such as btrfs, whose
  // overwrites take new blocks.
  if (length <= 0 || fallocate(fileno(stream), FALLOC_FL_KEEP_SIZE, 0, length) == 0) return true;
  if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EIO) {
    return true;  // not offered here, or refused: written as without it
  }
  __fpurge(stream);
  return false;
}

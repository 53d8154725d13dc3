#include <fcntl.h>
#include <stdio_ext.h>

#include <cerrno>

#include "disk_space.h"

bool reserve_room_for(std::FILE* stream) {
  const off_t length = ftello(stream);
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

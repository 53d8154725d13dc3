// Linux: a directory the user may not list is opened for lookups only, and
// the run's own descriptors are known through /proc, wherever it is mounted.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "descriptor_name.h"
#include "place_system.h"

/// Opens the directory `path` (relative to `from`) for the lookups and
/// changes made in it.
int open_directory(int from, const char* path) {
  int fd = openat(from, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory the user may search and write but not list.
  if (fd < 0 && errno == EACCES) fd = openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

ssize_t read_link(int dir_fd, const char* name, char* text, std::size_t size, struct stat* link) {
  // One descriptor of the link itself, so that the owner checked is that
  // of the text followed, even where another user swaps the link.
  const int fd = openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = -1;
  if (fstat(fd, link) == 0) {
    n = readlinkat(fd, "", text, size);
  }
  const int error = errno;
  close(fd);
  errno = error;
  return n;
}

/// Whether the directory `dir_fd` lies on a mount of /proc.
OnProc on_procfs(int dir_fd) {
  struct statfs fs;
  if (fstatfs(dir_fd, &fs) != 0) return OnProc::kUntold;
  return fs.f_type == PROC_SUPER_MAGIC ? OnProc::kYes : OnProc::kNo;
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
int own_descriptor(int dir_fd, const char* name, OnProc proc) {
  if (proc == OnProc::kNo) return -1;
  const int number = descriptor_number(name);
  if (number < 0) return -1;
  const int own = is_own_descriptor_table(dir_fd);
  if (own < 0) return kCannotTell;
  if (own == 1) return number;
  // Where the system would not say whether the directory is on /proc, a
  // decimal name may be another process's descriptor, whose link only the
  // kernel can follow: it is neither followed by its text nor replaced.
  if (proc == OnProc::kUntold) {
    errno = EACCES;
    return kCannotTell;
  }
  return -1;
}

// Linux knows the run's descriptors by what they are, through /proc, and
// not by their names.
int conventional_descriptor(const char*) { return -1; }

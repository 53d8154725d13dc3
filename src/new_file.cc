#include "new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// The signals that end a run early at a user's or a session's request.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// Long enough for a directory part of up to PATH_MAX bytes, the dot, the
/// target's name and the random suffix.
char new_name[2 * PATH_MAX];
/// The new file's identity, so that nothing else is ever removed by its name.
dev_t new_device;
ino_t new_inode;
/// Whether the new file exists under new_name and is still ours to remove.
volatile std::sig_atomic_t pending = 0;
/// Whether the new file is to replace an existing one.
bool replacing = false;

/// Writes the new file's name beside `target` into new_name: `.NAME.XXXXXX`
/// after the target's own directory part, or `.quorvelin.XXXXXX` when
/// `short_form` is set, for names too long to take the prefix and suffix.
bool name_beside(const char* target, bool short_form) {
  const char* slash = std::strrchr(target, '/');
  const std::size_t directory = slash == nullptr ? 0 : slash - target + 1;
  const char* base = short_form ? "quorvelin" : target + directory;
  const std::size_t base_length = std::strlen(base);
  if (directory + base_length + sizeof "..XXXXXX" > sizeof new_name) {
    errno = ENAMETOOLONG;
    return false;
  }
  char* at = new_name;
  std::memcpy(at, target, directory);
  at += directory;
  *at++ = '.';
  std::memcpy(at, base, base_length);
  at += base_length;
  std::memcpy(at, ".XXXXXX", sizeof ".XXXXXX");
  return true;
}

/// Whether a sticky directory would refuse the rename over `existing`: there
/// only the owner of the file or of the directory, or root, may replace it.
bool sticky_directory_refuses(const char* target, const struct stat& existing) {
  char directory[PATH_MAX];
  const char* slash = std::strrchr(target, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
  } else {
    const std::size_t length = slash - target + 1;
    if (length >= sizeof directory) return false;
    std::memcpy(directory, target, length);
    directory[length] = '\0';
  }
  struct stat st;
  if (stat(directory, &st) != 0 || (st.st_mode & S_ISVTX) == 0) return false;
  const uid_t user = geteuid();
  return user != 0 && user != existing.st_uid && user != st.st_uid;
}

/// Gives the new file the mode, and where allowed the owner and group, that
/// its target has or a newly created target would have.
bool set_attributes(int fd, const struct stat* existing) {
  if (existing == nullptr) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0;
  }
  // The owner first: changing it clears the set-user and set-group bits.
  if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
    // Not allowed to give the file away: it stays the user's own, in the
    // old file's group if the user belongs to it, else in the user's.
    [[maybe_unused]] const int group_kept =
        fchown(fd, static_cast<uid_t>(-1), existing->st_gid);
  }
  return fchmod(fd, existing->st_mode & 07777) == 0;
}

/// Blocks SIGINT, SIGTERM and SIGHUP, keeping the old mask in `was`.
void block_stop_signals(sigset_t* was) {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, was);
}

#ifdef RENAME_EXCHANGE
/// Swaps the names of the new file and `target`, then removes the old file,
/// now under the new file's name, as a rename over it would have. Returns 0,
/// or the errno of the failure, the names then as they were.
int swap_into_place(const char* target) {
  if (renameat2(AT_FDCWD, new_name, AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
    return errno;
  }
  if (unlink(new_name) == 0 || errno != EISDIR) return 0;
  // A directory was moved onto the path meanwhile: put it back, and fail as
  // the rename would have.
  renameat2(AT_FDCWD, new_name, AT_FDCWD, target, RENAME_EXCHANGE);
  return EISDIR;
}
#endif

void remove_and_die(int signal) {
  remove_new_file();
  // The handler was reset to the default on entry, so this ends the process
  // and its parent sees the signal.
  std::raise(signal);
}

/// Removes the new file on the stop signals the process does not ignore.
void remove_on_stop_signals() {
  struct sigaction stop {};
  stop.sa_handler = remove_and_die;
  stop.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&stop.sa_mask);
  for (const int signal : kStopSignals) {
    struct sigaction was;
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) {
      sigaction(signal, &stop, nullptr);
    }
  }
}

}  // namespace

int create_new_file(const char* target, const struct stat* existing) {
  if (existing != nullptr && sticky_directory_refuses(target, *existing)) {
    return -1;
  }
  // No stop signal may come between the file's creation and the moment its
  // removal is arranged.
  sigset_t was;
  block_stop_signals(&was);

  int fd = name_beside(target, false) ? mkostemp(new_name, O_CLOEXEC) : -1;
  if (fd < 0 && errno == ENAMETOOLONG && name_beside(target, true)) {
    fd = mkostemp(new_name, O_CLOEXEC);
  }
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !set_attributes(fd, existing))) {
    unlink(new_name);
    close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    new_device = st.st_dev;
    new_inode = st.st_ino;
    replacing = existing != nullptr;
    pending = 1;
    std::atexit(remove_new_file);
    remove_on_stop_signals();
  }
  sigprocmask(SIG_SETMASK, &was, nullptr);
  return fd;
}

bool rename_new_file(const char* target) {
#ifdef RENAME_EXCHANGE
  if (replacing) {
    // A rename over an existing file makes ext4 allocate and start writing
    // out the new file's data at once, which costs more than the rest of
    // the run's file work together. Swapping the two names is as atomic
    // for readers and spares that.
    sigset_t was;
    block_stop_signals(&was);
    const int error = swap_into_place(target);
    if (error == 0) pending = 0;
    sigprocmask(SIG_SETMASK, &was, nullptr);
    if (error == 0) return true;
    // Where the file system cannot swap names, or the target has gone, a
    // plain rename does.
    if (error != EINVAL && error != ENOSYS && error != ENOENT) {
      errno = error;
      return false;
    }
  }
#endif
  if (std::rename(new_name, target) != 0) return false;
  pending = 0;
  return true;
}

void remove_new_file() {
  if (!pending) return;
  pending = 0;
  struct stat st;
  if (lstat(new_name, &st) == 0 && st.st_dev == new_device &&
      st.st_ino == new_inode) {
    unlink(new_name);
  }
}

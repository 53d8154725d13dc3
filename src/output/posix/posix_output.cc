// The POSIX part of the output layer: the target found and opened relative
// to its directory's descriptor, the new file made beside it, renamed over
// it, and removed on any early end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "fatal_signals.h"
#include "new_file.h"
#include "output.h"
#include "output_platform.h"
#include "place.h"
#include "replace_rules.h"
#include "system_output.h"

namespace {

/// What this part holds about the output besides its states.
struct PosixOutput {
  /// Where the path leads.
  Place place;
  /// The target, opened, or the run's own descriptor duplicated; -1 where
  /// there is none yet.
  int target_fd = -1;
  /// The target's status when it was opened (regular files only), whose
  /// times a failed write in place puts back.
  struct stat target_st = {};
  /// The new file; -1 where there is none.
  int new_fd = -1;
  /// The new file's name in place.dir_fd and its identity, so that nothing
  /// else is ever removed under that name.
  char hidden[NAME_MAX + 1] = {};
  dev_t hidden_device = 0;
  ino_t hidden_inode = 0;
  /// The standard descriptors that were closed when the run started.
  bool closed_at_start[3] = {};
};

PosixOutput posix;

/// Removes the new file if its name still holds it; safe in a signal
/// handler.
void remove_new_file() {
  if (!output_state.new_file_pending) return;
  struct stat st;
  if (fstatat(posix.place.dir_fd, posix.hidden, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == posix.hidden_device && st.st_ino == posix.hidden_inode) {
    unlinkat(posix.place.dir_fd, posix.hidden, 0);
  }
  // Cleared only once the file is gone, so that a signal arriving in
  // between still finds it to remove.
  note_new_file_gone();
}

/// The run's own descriptor `number`, duplicated, to write into as a
/// redirection to it would: at its offset, appending if it appends.
Target open_descriptor(int number) {
  if (number <= 2 && posix.closed_at_start[number]) fail_open();
  const int flags = fcntl(number, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) fail_open();
  posix.target_fd = fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (posix.target_fd < 0) fail_open();
  return Target::kStream;
}

/// Makes the new file beside the target with `mode`, and arranges its
/// removal should the run end early. Returns its status in `st`, or false
/// with errno set.
bool make_new_file(mode_t mode, struct stat* st) {
  // No fatal signal may come between the file's creation and the moment its
  // removal is arranged.
  const sigset_t was = block_fatal_signals();
  if (!output_state.cleanup_armed) {
    note_cleanup_armed();
    std::atexit(remove_new_file);
    clean_up_on_fatal_signals(remove_new_file);
  }
  int fd = create_hidden_file(posix.place.dir_fd, posix.place.name, mode, posix.hidden);
  if (fd >= 0 && fstat(fd, st) != 0) {
    const int error = errno;
    unlinkat(posix.place.dir_fd, posix.hidden, 0);
    close(fd);
    fd = -1;
    errno = error;
  }
  if (fd >= 0) {
    posix.hidden_device = st->st_dev;
    posix.hidden_inode = st->st_ino;
    posix.new_fd = fd;
    note_new_file_made();
  }
  const int error = errno;
  sigprocmask(SIG_SETMASK, &was, nullptr);
  errno = error;
  return fd >= 0;
}

/// Removes the new file and closes it.
void drop_new_file() {
  remove_new_file();
  close(posix.new_fd);
  posix.new_fd = -1;
}

#ifndef QUORVELIN_LINUX_OUTPUT
/// make_new_file under the umask `mask`; the run's own umask is put back.
bool make_new_file_under_umask(mode_t mask, mode_t mode, struct stat* st) {
  const mode_t umask_was = umask(mask);
  const bool made = make_new_file(mode, st);
  umask(umask_was);
  return made;
}
#endif

/// How often the path is opened again when another run replaced the file
/// between the open and the look at its name.
constexpr int kOpenAttempts = 8;

/// Opens what `path` names at posix.place and says what it is.
Target open_target(const char* path) {
  const Place& place = posix.place;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The shell's `>` is refused before its open, so that a FIFO that the
    // kernel protects is never waited on; the check after the open covers
    // a file put there meanwhile.
    struct stat named, dir;
    if (fstat(place.dir_fd, &dir) != 0) fail_open();
    if (fstatat(place.dir_fd, place.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        redirection_refused(dir, named)) {
      fail_open();
    }
    // Whatever the path names now is opened to prove that it may be
    // written, with the kernel's own rules for following links; a file is
    // neither created nor truncated here.
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      // Nothing can be made in /proc.
      if (errno != ENOENT || place.in_proc) fail_open();
      return Target::kNothing;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) fail_open();
    // The program's own open is not one the kernel checks for files that
    // others left in sticky directories; the shell's `>` would be.
    if (redirection_refused(dir, st)) fail_open();
    posix.target_fd = fd;
    if (!S_ISREG(st.st_mode)) return Target::kStream;
    posix.target_st = st;
    // A name in /proc is the kernel's to follow, and nothing is ever
    // renamed over it.
    if (place.in_proc) return Target::kFixedFile;
    // The name the links lead to must hold the very file the path opened,
    // so that a link changed meanwhile cannot redirect the text. A file
    // removed meanwhile is as if there had been none.
    const bool found = fstatat(place.dir_fd, place.name, &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) fail_open();
    if (found && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      return Target::kRegularFile;
    }
    close(fd);
    posix.target_fd = -1;
  }
  fail_open();
}

}  // namespace

void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    posix.closed_at_start[fd] = true;
    // The lowest free descriptor is the one just found closed.
    if (open("/dev/null", O_RDWR) != fd) {
      output_state.path = "/dev/null";
      fail_open();
    }
  }
}

void system_prepare_output() {
  // A write past a file-size limit then fails and is reported, instead of
  // killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
}

Target system_find_target(const char* path) {
  if (!find_place(path, &posix.place)) fail_open();
  return posix.place.descriptor >= 0 ? open_descriptor(posix.place.descriptor)
                                     : open_target(path);
}

bool system_make_new_file_for_missing_target() {
  struct stat st;
  return make_new_file(0666, &st);
}

Setup system_prepare_replacement() {
  const struct stat& st = posix.target_st;
  if (replacement_refused(posix.place.dir_fd, posix.place.name, st)) return Setup::kRefused;
  struct stat new_st;
#ifdef QUORVELIN_LINUX_OUTPUT
  const bool made = make_new_file(0600, &new_st);
  const bool inherited_acl = false;  // the attribute copy removes one
#else
  // POSIX gives no look at ACLs, but a directory's default ACL shows in new
  // files' modes: under one the umask does not apply, and the mode asked
  // for is cut to the ACL's owner, mask and other entries instead. A probe
  // asked for 0700 under umask 0777 shows an ACL that grants the owner
  // anything; the new file, asked for 0600 under umask 077, shows one that
  // grants the owner nothing. Neither gives anyone but the owner a
  // permission, even for an instant: the group bits, and so the mask that
  // limits every named entry, are none (a probe asked for 0777 would give
  // others what the ACL grants them, to open while it exists). A new file
  // keeps the named entries of such an ACL, which the copied permissions
  // would open up, so the target is written in place instead.
  struct stat probe_st;
  if (!make_new_file_under_umask(0777, 0700, &probe_st)) {
    return refused(errno) ? Setup::kRefused : Setup::kFailed;
  }
  drop_new_file();
  if ((probe_st.st_mode & 0777) != 0) return Setup::kRefused;
  // A directory that kept the probe, as an append-only one does, would
  // refuse the new file's rename as well.
  struct stat kept;
  if (fstatat(posix.place.dir_fd, posix.hidden, &kept, AT_SYMLINK_NOFOLLOW) == 0) {
    return Setup::kRefused;
  }
  const bool made = make_new_file_under_umask(077, 0600, &new_st);
  const bool inherited_acl = made && (new_st.st_mode & 0777) != 0600;
#endif
  if (!made) return refused(errno) ? Setup::kRefused : Setup::kFailed;
  const Setup setup = inherited_acl ? Setup::kRefused
                                    : copy_attributes(posix.target_fd, st, posix.new_fd, new_st);
  if (setup == Setup::kRefused) drop_new_file();
  return setup;
}

std::FILE* system_open_stream() {
  if (output_state.route == Route::kReplace) return fdopen(posix.new_fd, "w");
  // Written in place, the target stays open beside the stream, so that its
  // times can be put back after a failed close too.
  const int fd = output_state.route == Route::kInPlace
                     ? fcntl(posix.target_fd, F_DUPFD_CLOEXEC, 0)
                     : posix.target_fd;
  return fdopen(fd, "w");
}

bool system_cut_to_length(std::FILE* stream) {
  const off_t end = ftello(stream);
  return end >= 0 && ftruncate(fileno(stream), end) == 0;
}

void system_restore_times() {
  const timespec times[2] = {posix.target_st.st_atim, posix.target_st.st_mtim};
  // Only the owner (or CAP_FOWNER) may set times; a user who may only
  // write the file leaves them as the write set them.
  futimens(posix.target_fd, times);
}

bool system_take_target_attributes_again(std::FILE* stream) {
  const int fd = fileno(stream);
  struct stat target, st;
  if (fstat(posix.target_fd, &target) != 0 || fstat(fd, &st) != 0 ||
      copy_attributes(posix.target_fd, target, fd, st) != Setup::kDone) {
    return false;
  }
  close(posix.target_fd);
  posix.target_fd = -1;
  // A cut to its own length clears the set-id bits as the kernel does for
  // a write by this user, so the new file keeps exactly those a write in
  // place would have left.
  return ftruncate(fd, st.st_size) == 0;
}

bool system_sync_new_file(std::FILE* stream) {
  // fsync rather than fdatasync: the owner, mode, ACL and set-id bits set
  // on the new file must reach the disk with its text. A file system that
  // cannot sync says so with EINVAL or ENOTSUP and is written all the same.
  if (fsync(fileno(stream)) == 0) return true;
  return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

bool system_put_in_place() {
  // Where the file system syncs, the new file is on the disk already, so
  // the rename is all that a power cut can stop: the name then holds the
  // old text or the new.
  return renameat(posix.place.dir_fd, posix.hidden, posix.place.dir_fd, posix.place.name) == 0;
}

void system_report(const char* format, const char* path) {
  // A message to a closed pipe is lost, but the run still ends with its
  // cleanup and status 1, not by SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe, nullptr);
  std::fprintf(stderr, format, path);
}

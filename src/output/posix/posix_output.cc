// The POSIX part of the output layer: the target found and opened relative
// to its directory's descriptor, the new file made beside it, renamed over
// it, and removed when the core's cleanup asks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "closed_pipe.h"
#include "default_acl.h"
#include "disk_space.h"
#include "fatal_signals.h"
#include "new_file.h"
#include "refusal.h"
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
  /// The status of the target's directory, as the target was opened.
  struct stat dir_st = {};
  /// The new file, until its stream takes it; -1 where there is none.
  int new_fd = -1;
  /// The new file's status when it was made, whose identity keeps anything
  /// else from being removed under its name.
  struct stat new_st = {};
  /// The new file's name in place.dir_fd.
  char hidden[NAME_MAX + 1] = {};
  /// The standard descriptors that were closed when the run started.
  bool closed_at_start[3] = {};
  /// The signal mask from before system_hold_early_ends, SIGPIPE added
  /// once a report has blocked it.
  sigset_t mask_before_hold = {};
  /// Whether the new file exists, made and neither removed nor renamed:
  /// while it does, the signals sent from outside wait.
  bool new_file_made = false;
  /// Whether they wait, until the mask is set back to mask_before_hold.
  bool sent_signals_held = false;
};

PosixOutput posix;

/// The run's own descriptor `number`, duplicated, to write into as a
/// redirection to it would: at its offset, appending if it appends.
Target open_descriptor(int number) {
  if (number <= 2 && posix.closed_at_start[number]) return Target::kUnwritable;
  const int flags = fcntl(number, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return Target::kUnwritable;
  posix.target_fd = fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (posix.target_fd < 0) return Target::kUnwritable;
  return Target::kStream;
}

/// How often the path is opened again when another run replaced the file
/// between the open and the look at its name, or links changed meanwhile.
constexpr int kOpenAttempts = 8;

/// Whether `a` and `b` are the status of one file.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether the links of `path` still lead where posix.place says; where
/// they do not, posix.place becomes where they lead now. False too where
/// that cannot be found, and then posix.place is as it was.
bool links_lead_there_still(const char* path) {
  Place again;
  if (!find_place(path, &again)) return false;
  struct stat was, now;
  const bool same = again.descriptor < 0 && fstat(posix.place.dir_fd, &was) == 0 &&
                    fstat(again.dir_fd, &now) == 0 && same_file(was, now) &&
                    std::strcmp(again.name, posix.place.name) == 0;
  if (same) {
    close(again.dir_fd);
    return true;
  }
  if (again.descriptor < 0) {
    close(posix.place.dir_fd);
    posix.place = again;
  }
  return false;
}

/// Opens what `path` names where an open that does not wait could not: a
/// FIFO without a reader, or a file under a lease that another process must
/// first give up. It is waited on as the shell's `>` waits, unless the
/// kernel's rules for files in sticky directories (`dir` holding
/// posix.place) refuse it: the rules are applied to the very file then
/// opened. -1 with errno set where refused or gone.
int open_waiting(const char* path, const struct stat& dir) {
#ifdef O_PATH
  const int held = open(path, O_PATH | O_CLOEXEC);
  if (held < 0) return -1;
  struct stat st, named;
  bool allowed = fstat(held, &st) == 0 && !redirection_refused(dir, st);
  // The file checked must be the one at the place whose directory's rule
  // was applied; a link in /proc is the kernel's to follow.
  if (allowed && !posix.place.in_proc) {
    allowed = fstatat(posix.place.dir_fd, posix.place.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
              same_file(named, st);
  }
  int fd = -1;
  if (allowed) {
    char own[32];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", held);
    fd = open(own, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    // No /proc to reopen it through: only where no rule could refuse it.
    if (fd < 0 && errno == ENOENT) {
      if ((dir.st_mode & S_ISVTX) == 0) {
        fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
      } else {
        errno = EACCES;
      }
    }
  } else {
    errno = EACCES;
  }
  const int error = errno;
  close(held);
  errno = error;
  return fd;
#else
  // Without a descriptor that opens nothing, the file is opened by its
  // path, after the look at its name.
  (void)dir;
  return open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
#endif
}

/// Opens what `path` names at posix.place and says what it is.
Target open_target(const char* path) {
  const Place& place = posix.place;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The shell's `>` is refused before its open, so that a FIFO that the
    // kernel protects is never waited on; the check after the open covers
    // a file put there meanwhile.
    struct stat named;
    struct stat& dir = posix.dir_st;
    if (fstat(place.dir_fd, &dir) != 0) return Target::kUnwritable;
    // The look that found the place serves the first attempt.
    const bool seen = place.entry_seen && attempt == 0;
    if (seen) named = place.entry;
    if ((seen || fstatat(place.dir_fd, place.name, &named, AT_SYMLINK_NOFOLLOW) == 0) &&
        redirection_refused(dir, named)) {
      return Target::kUnwritable;
    }
    // Whatever the path names now is opened to prove that it may be
    // written, with the kernel's own rules for following links; a file is
    // neither created nor truncated here. The open never waits: a FIFO
    // put there meanwhile, with no reader, is checked before it is waited
    // on, and so is a file under a lease.
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && (errno == ENXIO || errno == EAGAIN)) fd = open_waiting(path, dir);
    // The text is written as to a plain open, which waits where it must.
    if (fd >= 0 && fcntl(fd, F_SETFL, 0) != 0) {
      close(fd);
      return Target::kUnwritable;
    }
    if (fd < 0) {
      // Nothing can be made in /proc.
      if (errno != ENOENT || place.in_proc) return Target::kUnwritable;
      // A link may be gone since it was read: there is no file yet only
      // where the links still lead to the same missing name, never at
      // the old target of a link that has gone.
      if (!place.through_link || links_lead_there_still(path)) return Target::kNothing;
      continue;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return Target::kUnwritable;
    // The program's own open is not one the kernel checks for files that
    // others left in sticky directories; the shell's `>` would be.
    if (redirection_refused(dir, st)) return Target::kUnwritable;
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
    if (!found && errno != ENOENT) return Target::kUnwritable;
    if (found && same_file(named, st)) {
      return Target::kRegularFile;
    }
    close(fd);
    posix.target_fd = -1;
  }
  return Target::kUnwritable;
}

/// Lets the signals sent from outside through again, once no new file is
/// left to remove.
void let_sent_signals_through() {
  if (!posix.sent_signals_held) return;
  posix.sent_signals_held = false;
  sigprocmask(SIG_SETMASK, &posix.mask_before_hold, nullptr);
}

}  // namespace

const char* system_keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    posix.closed_at_start[fd] = true;
    // The lowest free descriptor is the one just found closed.
    if (open("/dev/null", O_RDWR) != fd) return "/dev/null";
  }
  return nullptr;
}

void system_prepare_output() {
  // A write past a file-size limit then fails and is reported, instead of
  // killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
}

Target system_find_target(const char* path) {
  if (!find_place(path, &posix.place)) return Target::kUnwritable;
  return posix.place.descriptor >= 0 ? open_descriptor(posix.place.descriptor)
                                     : open_target(path);
}

void system_arm_cleanup(void (*cleanup)()) { clean_up_on_fatal_signals(cleanup); }

void system_hold_early_ends() { posix.mask_before_hold = block_fatal_signals(); }

void system_release_early_ends() {
  // A signal sent meanwhile waits while the new file exists, and is taken
  // just before the rename or once the file is removed; so no system call
  // is spent on a handler for each.
  posix.sent_signals_held = posix.new_file_made;
  if (posix.sent_signals_held) {
    hold_sent_signals(posix.mask_before_hold);
  } else {
    sigprocmask(SIG_SETMASK, &posix.mask_before_hold, nullptr);
  }
}

Setup system_check_replacement() {
  const Setup allowed =
      check_replacement_rules(posix.place.dir_fd, posix.dir_st, posix.place.name, posix.target_st);
  if (allowed != Setup::kDone) return allowed;
  return check_default_acl(posix.place.dir_fd, posix.place.name, posix.hidden);
}

Setup system_create_new_file(NewFile kind) {
  int fd = kind == NewFile::kForReplacement
               ? create_replacement_file(posix.place.dir_fd, posix.place.name, posix.hidden)
               : create_hidden_file(posix.place.dir_fd, posix.place.name, 0666, posix.hidden);
  if (fd >= 0 && fstat(fd, &posix.new_st) != 0) {
    const int error = errno;
    unlinkat(posix.place.dir_fd, posix.hidden, 0);
    close(fd);
    fd = -1;
    errno = error;
  }
  if (fd < 0) return refused(errno) ? Setup::kRefused : Setup::kFailed;
  posix.new_fd = fd;
  posix.new_file_made = true;
  return Setup::kDone;
}

Setup system_copy_attributes() {
  if (took_default_acl(posix.new_fd, posix.new_st)) return Setup::kRefused;
  return copy_attributes(posix.target_fd, posix.target_st, posix.new_fd, posix.new_st);
}

bool system_remove_new_file() {
  const bool removed = remove_hidden_file(posix.place.dir_fd, posix.hidden, posix.new_st);
  if (posix.new_fd >= 0) close(posix.new_fd);
  posix.new_fd = -1;
  if (removed) posix.new_file_made = false;
  return removed;
}

std::FILE* system_open_stream(Route route) {
  // Without a new file, as after one refused and removed, a signal ends
  // the run as it comes; one that waited comes now.
  if (route != Route::kReplace) let_sent_signals_through();
  if (route == Route::kReplace) {
    std::FILE* stream = fdopen(posix.new_fd, "w");
    if (stream != nullptr) posix.new_fd = -1;  // the stream's now
    return stream;
  }
  // Written in place, the target stays open beside the stream, so that its
  // times can be put back after a failed close too.
  const int fd = route == Route::kInPlace
                     ? fcntl(posix.target_fd, F_DUPFD_CLOEXEC, 0)
                     : posix.target_fd;
  return fdopen(fd, "w");
}

bool system_reserve_room(std::FILE* stream) { return reserve_room_for(stream); }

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
  // A signal sent while the run computed ends it now, the target kept.
  end_if_sent_signal_waits(posix.mask_before_hold);
  if (renameat(posix.place.dir_fd, posix.hidden, posix.place.dir_fd, posix.place.name) != 0) {
    return false;
  }
  posix.new_file_made = false;
  let_sent_signals_through();
  return true;
}

void system_report(const char* format, const char* path) {
  // A message to a closed pipe is lost, but the run still ends with its
  // cleanup and status 1, not by SIGPIPE.
  block_closed_pipe_signal();
  sigaddset(&posix.mask_before_hold, SIGPIPE);  // and stays so
  std::fprintf(stderr, format, path);
}

#include "output.h"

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
#include "output_platform.h"
#include "place.h"
#include "sticky_rules.h"

std::FILE* outFile = nullptr;

namespace {

/// How the text reaches the output, decided once by open_output from what
/// the path names:
///
/// | the path names                               | route                  |
/// |----------------------------------------------|------------------------|
/// | a regular file, or nothing yet               | kReplace               |
/// | a regular file whose directory refuses the   | kInPlace               |
/// | new file or its rename for permission        |                        |
/// | reasons, or whose owner, group, ACL or       |                        |
/// | attributes cannot be carried over, or one    |                        |
/// | reached through a directory of /proc         |                        |
/// | a pipe, FIFO, terminal, socket or device, or | kDirect                |
/// | one of the run's own descriptors             |                        |
/// | anything that stops the new file from being  | "can not open", before |
/// | made or set up (no space, no descriptor, an  | anything is computed   |
/// | I/O error), a file or FIFO that the kernel   |                        |
/// | protects in a sticky directory, or no file   |                        |
/// | to write at all                              |                        |
enum class Route {
  kReplace,  ///< into a new file beside the target, renamed over it at the end
  kInPlace,  ///< over the regular file itself, cut to length once complete
  kDirect,   ///< into the pipe, device or descriptor, as a redirection would
};

/// Everything the output layer holds about the run's output.
struct Output {
  const char* path = nullptr;  ///< as given, for the messages
  Route route = Route::kDirect;
  /// The target's directory and its name there (kReplace only).
  int dir_fd = -1;
  char name[NAME_MAX + 1] = {};
  /// The file being replaced, whose attributes the new one takes again just
  /// before the rename; -1 where there was none.
  int target_fd = -1;
  /// The new file's name in dir_fd and its identity, so that nothing else
  /// is ever removed under that name.
  char hidden[NAME_MAX + 1] = {};
  dev_t hidden_device = 0;
  ino_t hidden_inode = 0;
  /// Whether the new file exists under its name and is to be removed if
  /// the run does not finish; read by the signal handlers.
  volatile std::sig_atomic_t removal_pending = 0;
  /// Whether the cleanup at exit and on signals has been arranged.
  bool cleanup_armed = false;
  /// The standard descriptors that were closed when the run started.
  bool closed_at_start[3] = {};
};

Output output;

/// Holds the whole generated file (about 6.4 kB), so that it reaches the
/// output in one write when the stream is flushed.
char stream_buffer[16384];

/// Removes the new file if its name still holds it; safe in a signal
/// handler.
void remove_new_file() {
  if (!output.removal_pending) return;
  struct stat st;
  if (fstatat(output.dir_fd, output.hidden, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == output.hidden_device && st.st_ino == output.hidden_inode) {
    unlinkat(output.dir_fd, output.hidden, 0);
  }
  // Cleared only once the file is gone, so that a signal arriving in
  // between still finds it to remove.
  output.removal_pending = 0;
}

/// Reports a failure with `format` and the path, and ends the run; the new
/// file, if any, is removed at exit.
[[noreturn]] void fail(const char* format) {
  // A message to a closed pipe is lost, but the run still ends with its
  // cleanup and status 1, not by SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe, nullptr);
  std::fprintf(stderr, format, output.path);
  std::exit(1);
}

[[noreturn]] void fail_open() { fail("can not open `%s'\n"); }

/// The run's own descriptor `number`, duplicated, to write into as a
/// redirection to it would: at its offset, appending if it appends.
int open_descriptor(int number) {
  if (number <= 2 && output.closed_at_start[number]) fail_open();
  const int flags = fcntl(number, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) fail_open();
  const int fd = fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) fail_open();
  output.route = Route::kDirect;
  return fd;
}

/// Makes the new file beside the target with `mode`, and arranges its
/// removal should the run end early. Returns its descriptor, its status in
/// `st`, or -1 with errno set.
int make_new_file(mode_t mode, struct stat* st) {
  // No fatal signal may come between the file's creation and the moment its
  // removal is arranged.
  const sigset_t was = block_fatal_signals();
  int fd = create_hidden_file(output.dir_fd, output.name, mode, output.hidden);
  if (fd >= 0 && fstat(fd, st) != 0) {
    const int error = errno;
    unlinkat(output.dir_fd, output.hidden, 0);
    close(fd);
    fd = -1;
    errno = error;
  }
  if (fd >= 0) {
    output.hidden_device = st->st_dev;
    output.hidden_inode = st->st_ino;
    output.removal_pending = 1;
    if (!output.cleanup_armed) {
      output.cleanup_armed = true;
      std::atexit(remove_new_file);
      clean_up_on_fatal_signals(remove_new_file);
    }
  }
  const int error = errno;
  sigprocmask(SIG_SETMASK, &was, nullptr);
  errno = error;
  return fd;
}

/// The route for the regular file `fd` (status `st`) that the name at
/// `place` holds: replaced where its directory and attributes allow, else
/// written in place. Returns the descriptor to write to.
int open_regular_file(int fd, const struct stat& st, const Place& place) {
  if (!replacement_refused(place.dir_fd, place.name, st)) {
    struct stat new_st;
#ifdef QUORVELIN_LINUX_OUTPUT
    const int new_fd = make_new_file(0600, &new_st);
    const bool inherited_acl = false;  // the attribute copy removes one
#else
    // POSIX gives no look at ACLs, but a default ACL of the directory shows
    // in a file asked for with every permission and left none by the
    // umask, since the umask does not apply under one. Such a file would
    // let in whom the ACL names, so the target is written in place instead.
    const mode_t umask_was = umask(0777);
    const int new_fd = make_new_file(0777, &new_st);
    umask(umask_was);
    const bool inherited_acl = new_fd >= 0 && (new_st.st_mode & 0777) != 0;
#endif
    if (new_fd < 0 && !refused(errno)) fail_open();
    if (new_fd >= 0) {
      switch (inherited_acl ? Setup::kRefused : copy_attributes(fd, st, new_fd, new_st)) {
        case Setup::kDone:
          output.target_fd = fd;
          output.route = Route::kReplace;
          return new_fd;
        case Setup::kRefused:
          remove_new_file();
          close(new_fd);
          break;
        case Setup::kFailed:
          fail_open();
      }
    }
  }
  output.route = Route::kInPlace;
  return fd;
}

/// How often the path is opened again when another run replaced the file
/// between the open and the look at its name.
constexpr int kOpenAttempts = 8;

/// Opens what `path` names at `place` and decides its route. Returns the
/// descriptor to write to.
int open_target(const char* path, const Place& place) {
  std::memcpy(output.name, place.name, sizeof output.name);
  output.dir_fd = place.dir_fd;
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
      // Nothing there yet: the file appears, complete, when the run ends.
      struct stat new_st;
      const int new_fd = make_new_file(0666, &new_st);
      if (new_fd < 0) fail_open();
      output.route = Route::kReplace;
      return new_fd;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) fail_open();
    // The program's own open is not one the kernel checks for files that
    // others left in sticky directories; the shell's `>` would be.
    if (redirection_refused(dir, st)) fail_open();
    if (!S_ISREG(st.st_mode)) {
      output.route = Route::kDirect;
      return fd;
    }
    // A name in /proc is the kernel's to follow, and nothing is ever
    // renamed over it.
    if (place.in_proc) {
      output.route = Route::kInPlace;
      return fd;
    }
    // The name the links lead to must hold the very file the path opened,
    // so that a link changed meanwhile cannot redirect the text. A file
    // removed meanwhile is as if there had been none.
    const bool found = fstatat(place.dir_fd, place.name, &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT) fail_open();
    if (found && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      return open_regular_file(fd, st, place);
    }
    close(fd);
  }
  fail_open();
}

/// Gives the complete new file the attributes of the target as it stands
/// now, since a chmod or an ACL set while the run computed must not be
/// undone. Returns false if they can no longer be carried over.
bool take_target_attributes_again() {
  const int fd = fileno(outFile);
  struct stat target, st;
  if (fstat(output.target_fd, &target) != 0 || fstat(fd, &st) != 0 ||
      copy_attributes(output.target_fd, target, fd, st) != Setup::kDone) {
    return false;
  }
  close(output.target_fd);
  output.target_fd = -1;
  // A cut to its own length clears the set-id bits as the kernel does for
  // a write by this user, so the new file keeps exactly those a write in
  // place would have left.
  return ftruncate(fd, st.st_size) == 0;
}

/// Puts the complete new file in place of the target. Returns false, errno
/// set, if refused.
bool put_in_place() {
  // A plain rename over the old file: ext4 and btrfs then start writing the
  // new file's data out at once, so that a power cut soon after leaves the
  // old text or the new, never an empty file.
  if (renameat(output.dir_fd, output.hidden, output.dir_fd, output.name) != 0) return false;
  output.removal_pending = 0;
  return true;
}

}  // namespace

void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    output.closed_at_start[fd] = true;
    // The lowest free descriptor is the one just found closed.
    if (open("/dev/null", O_RDWR) != fd) {
      output.path = "/dev/null";
      fail_open();
    }
  }
}

void open_output(const char* path) {
  output.path = path;
  // A write past a file-size limit then fails and is reported, instead of
  // killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  Place place;
  if (!find_place(path, &place)) fail_open();
  const int fd = place.descriptor >= 0 ? open_descriptor(place.descriptor)
                                       : open_target(path, place);
  outFile = fdopen(fd, "w");
  if (outFile == nullptr) fail_open();
  std::setvbuf(outFile, stream_buffer, _IOFBF, sizeof stream_buffer);
}

void finish_output() {
  // ferror covers every write so far; the flush and the close may fail too.
  bool ok = !std::ferror(outFile);
  ok = std::fflush(outFile) == 0 && ok;
  if (ok && output.route == Route::kInPlace) {
    // The text went over the old content from its start. Only a complete
    // text is cut to length: a failed run leaves what lies beyond it.
    const off_t end = ftello(outFile);
    ok = end >= 0 && ftruncate(fileno(outFile), end) == 0;
  }
  if (ok && output.target_fd >= 0) ok = take_target_attributes_again();
  ok = std::fclose(outFile) == 0 && ok;
  outFile = nullptr;
  if (ok && output.route == Route::kReplace) ok = put_in_place();
  // On failure the exit removes the new file; the target keeps what it held.
  if (!ok) fail("can not write `%s'\n");
}

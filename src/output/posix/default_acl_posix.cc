#include "default_acl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "fatal_signals.h"
#include "new_file.h"
#include "refusal.h"

namespace {

/// create_hidden_file under the umask `mask`; the run's own umask is put
/// back.
int create_hidden_file_under_umask(int dir_fd, const char* name, char* hidden, mode_t mask,
                                   mode_t mode) {
  const mode_t umask_was = umask(mask);
  const int fd = create_hidden_file(dir_fd, name, mode, hidden);
  const int error = errno;
  umask(umask_was);
  errno = error;
  return fd;
}

/// Whether the file `fd` just made, shown as `st` and asked for `asked`
/// under a umask that leaves `expected` of it, took entries of its
/// directory's default ACL. Under one the umask does not apply: the mode
/// asked for is cut to the ACL's entries instead, which shows as bits other
/// than `expected` but none beyond `asked`. A file system that keeps no
/// modes (ntfs-3g, or exFAT and FAT through FUSE) shows a mode of its own:
/// bits beyond `asked` tell it apart, and where they do not, a mode that
/// does not follow a chmod does.
bool took_default_acl_entries(int fd, const struct stat& st, mode_t asked, mode_t expected) {
  const mode_t bits = st.st_mode & 0777;
  if (bits == expected || (bits & ~asked) != 0) return false;
  struct stat after;
  return fchmod(fd, expected) == 0 && fstat(fd, &after) == 0 && (after.st_mode & 0777) == expected;
}

/// Makes the probe of check_default_acl in `dir_fd` beside `name`, its name
/// in `hidden`, reads what its mode shows and removes it again.
Setup probe_directory(int dir_fd, const char* name, char* hidden) {
  const int fd = create_hidden_file_under_umask(dir_fd, name, hidden, 0777, 0700);
  if (fd < 0) return refused(errno) ? Setup::kRefused : Setup::kFailed;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    unlinkat(dir_fd, hidden, 0);  // just made, and not yet told apart
    close(fd);
    return refused(error) ? Setup::kRefused : Setup::kFailed;
  }
  const bool acl = took_default_acl_entries(fd, st, 0700, 0);
  close(fd);
  // A directory that keeps the probe, as an append-only one does, would
  // refuse the new file's rename as well; one kept for any other reason
  // must not be left behind by a run that succeeds.
  if (!remove_hidden_file(dir_fd, hidden, st)) {
    return errno == EPERM ? Setup::kRefused : Setup::kFailed;
  }
  return acl ? Setup::kRefused : Setup::kDone;
}

}  // namespace

Setup check_default_acl(int dir_fd, const char* name, char* hidden) {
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
  // would open up, so the target is written in place instead. A file
  // system that keeps no modes is told apart as took_default_acl_entries
  // says. The probe lives only while the fatal signals are held, so that no
  // early end can leave it.
  const sigset_t was = block_fatal_signals();
  const Setup found = probe_directory(dir_fd, name, hidden);
  sigprocmask(SIG_SETMASK, &was, nullptr);
  return found;
}

int create_replacement_file(int dir_fd, const char* name, char* hidden) {
  return create_hidden_file_under_umask(dir_fd, name, hidden, 077, 0600);
}

// Entries taken from a default ACL show in the new file's mode, asked for
// 0600 under umask 077.
bool took_default_acl(int fd, const struct stat& st) {
  return took_default_acl_entries(fd, st, 0600, 0600);
}

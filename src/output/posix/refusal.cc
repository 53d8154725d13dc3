#include "refusal.h"

#include <cerrno>

bool refused(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

Setup carry_over_failure() {
  // Beside the refusals: an id that this user namespace does not map
  // (EINVAL), and a call that the file system or a sandbox does not
  // provide, such as chmod on some FUSE file systems.
  const int error = errno;
  return refused(error) || error == EINVAL || error == ENOSYS ? Setup::kRefused : Setup::kFailed;
}

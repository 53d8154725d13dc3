#include "attribute_names.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace {

/// Whether a call that failed with `error` says that the file system keeps
/// no attributes at all.
bool keeps_no_attributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

/// What an attribute call that failed with `error` means, where it does not
/// say that the file system keeps none: kRefused where it was not allowed or
/// is not provided (a sandbox's answer), else kFailed.
Setup listing_failure(int error) {
  return error == EPERM || error == EACCES || error == ENOSYS ? Setup::kRefused : Setup::kFailed;
}

}  // namespace

Setup AttributeNames::read(int fd) {
  length_ = flistxattr(fd, names_, sizeof names_);
  if (length_ >= 0) return Setup::kDone;
  length_ = 0;
  if (!keeps_no_attributes(errno)) return listing_failure(errno);
  // A sandbox may answer the list alone as a file system without
  // attributes does. Such a file system answers a read of a user attribute
  // the same way: one that reads it, or says the file has none by that
  // name, keeps attributes after all. (An ACL is no test: FUSE says there
  // is none where it keeps no attributes at all.)
  if (fgetxattr(fd, "user.quorvelin", nullptr, 0) >= 0 || errno == ENODATA) {
    return Setup::kRefused;
  }
  return keeps_no_attributes(errno) ? Setup::kDone : listing_failure(errno);
}

bool AttributeNames::has(const char* name) const {
  for (const char* listed = first(); listed != nullptr; listed = next(listed)) {
    if (std::strcmp(listed, name) == 0) return true;
  }
  return false;
}

const char* AttributeNames::next(const char* name) const {
  const char* after = name + std::strlen(name) + 1;
  return after < names_ + length_ ? after : nullptr;
}

Setup AttributeLists::read(int from, int to) {
  const Setup listed = target.read(from);
  return listed == Setup::kDone ? new_file.read(to) : listed;
}

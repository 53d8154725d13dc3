// The new file takes the ACL and extended attributes through libacl and
// libattr.
#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "attribute_names.h"
#include "attributes.h"
#include "large_zeroed.h"
#include "refusal.h"

namespace {

/// The attribute names of the last copy's files: 128 KiB at most.
QUORVELIN_LARGE_ZEROED AttributeLists lists;

/// Whether the attribute `name` holds a POSIX ACL, which the copy sets on
/// its own rather than as an attribute.
bool is_posix_acl(const char* name) { return std::strncmp(name, "system.posix_acl_", 17) == 0; }

/// Which extended attributes a copy carries: those the system's policy
/// (/etc/xattr.conf) lets it, but never file capabilities, which a write
/// in place would take away.
int carried_attribute(const char* name, struct error_context* context) {
  return std::strcmp(name, "security.capability") != 0 &&
         attr_copy_check_permissions(name, context);
}

/// Gives the new file `to` the access ACL of the file `from`. False, errno
/// set, where it cannot be read or set.
bool copy_access_acl(int from, int to) {
  acl_t acl = acl_get_fd(from);
  if (acl == nullptr) return false;
  const bool set = acl_set_fd(to, acl) == 0;
  const int error = errno;
  acl_free(acl);
  errno = error;
  return set;
}

/// Whether `names` hold a permission attribute that neither libacl nor a
/// copy carries: an ACL of another kind, such as NFSv4's
/// (system.nfs4_acl), which a new file may also take from its directory.
bool has_other_acl(const AttributeNames& names) {
  for (const char* name = names.first(); name != nullptr; name = names.next(name)) {
    if (std::strncmp(name, "system.", 7) == 0 && !is_posix_acl(name)) {
      return true;
    }
  }
  return false;
}

/// Whether a copy would carry any of the attributes `names` but the ACL,
/// which is copied on its own.
bool carries_any(const AttributeNames& names) {
  for (const char* name = names.first(); name != nullptr; name = names.next(name)) {
    if (!is_posix_acl(name) && carried_attribute(name, nullptr)) {
      return true;
    }
  }
  return false;
}

/// Removes from the new file `to`, whose attributes are `names`, each
/// attribute a copy would carry that the target, whose attributes are
/// `kept`, no longer has: one taken from it earlier. The ACL is copied on
/// its own. False, errno set, on failure.
bool drop_attributes_gone(int to, const AttributeNames& names, const AttributeNames& kept) {
  for (const char* name = names.first(); name != nullptr; name = names.next(name)) {
    if (is_posix_acl(name)) continue;
    if (carried_attribute(name, nullptr) && !kept.has(name) && fremovexattr(to, name) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

Setup copy_permissions(int from, mode_t mode, int to) {
  const Setup listed = lists.read(from, to);
  if (listed != Setup::kDone) return listed;
  const AttributeNames& source = lists.target;
  const AttributeNames& copy = lists.new_file;
  // What guards the target, or the new file, beyond a POSIX ACL cannot be
  // told the same: the target is written in place.
  if (has_other_acl(source) || has_other_acl(copy)) return Setup::kRefused;
  // The target's ACL, or none where it has none: an ACL the new file took
  // from its directory's default ACL would let in whom the old file kept
  // out. Then the other attributes.
  const bool acl_carried = source.has(kAccessAcl)
                               ? copy_access_acl(from, to)
                               : !copy.has(kAccessAcl) || fremovexattr(to, kAccessAcl) == 0;
  if (!acl_carried || !drop_attributes_gone(to, copy, source) ||
      (carries_any(source) &&
       attr_copy_fd(nullptr, from, nullptr, to, carried_attribute, nullptr) != 0)) {
    return carry_over_failure();
  }
  // The permission bits with the set-id and sticky bits, set or cleared,
  // since a copy made earlier may have set them. Under an ACL the group
  // bits are its mask, which the copied ACL holds already.
  if (fchmod(to, mode) != 0) return carry_over_failure();
  return Setup::kDone;
}

// Linux without libacl: a file with an ACL or other extended attributes is
// not replaced.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "attribute_names.h"
#include "attributes.h"
#include "large_zeroed.h"
#include "refusal.h"

namespace {

/// The attribute names of the target and of the new file, as last read:
/// each may take 64 KiB.
QUORVELIN_LARGE_ZEROED AttributeNames target_names;
QUORVELIN_LARGE_ZEROED AttributeNames new_file_names;

}  // namespace

Setup copy_permissions(int from, mode_t mode, int to) {
  // Without the libraries that copy them, a file with an ACL or other
  // extended attributes is not replaced, so that none is lost; and an ACL
  // that the new file took from its directory's default ACL is removed, so
  // that it lets no one in whom the old file kept out. Both lists are read
  // first, so that an attribute the system will not show is never taken
  // for one that is not there.
  AttributeNames& source = target_names;
  AttributeNames& copy = new_file_names;
  Setup listed = source.read(from);
  if (listed == Setup::kDone) listed = copy.read(to);
  if (listed != Setup::kDone) return listed;
  if (!source.empty()) return Setup::kRefused;
  if (copy.has(kAccessAcl) && fremovexattr(to, kAccessAcl) != 0) return carry_over_failure();
  if (fchmod(to, mode) != 0) return carry_over_failure();
  return Setup::kDone;
}

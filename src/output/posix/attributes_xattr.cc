// Linux without libacl: a file with an ACL or other extended attributes is
// not replaced.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "attribute_names.h"
#include "attributes.h"
#include "large_zeroed.h"
#include "refusal.h"

namespace {

/// The attribute names of the last copy's files: 128 KiB at most.
QUORVELIN_LARGE_ZEROED AttributeLists lists;

}  // namespace

Setup copy_permissions(int from, mode_t mode, int to) {
  // Without the libraries that copy them, a file with an ACL or other
  // extended attributes is not replaced, so that none is lost; and an ACL
  // that the new file took from its directory's default ACL is removed, so
  // that it lets no one in whom the old file kept out.
  const Setup listed = lists.read(from, to);
  if (listed != Setup::kDone) return listed;
  if (!lists.target.empty()) return Setup::kRefused;
  if (lists.new_file.has(kAccessAcl) && fremovexattr(to, kAccessAcl) != 0) {
    return carry_over_failure();
  }
  if (fchmod(to, mode) != 0) return carry_over_failure();
  return Setup::kDone;
}

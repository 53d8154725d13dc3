// POSIX alone: the new file takes the permission bits; there is no call to
// read an ACL or attribute with.
#include <sys/stat.h>

#include "attributes.h"
#include "refusal.h"

Setup copy_permissions(int from, mode_t mode, int to) {
  (void)from;  // the POSIX calls read no attributes beyond its permission bits
  if (fchmod(to, mode) != 0) return carry_over_failure();
  return Setup::kDone;
}

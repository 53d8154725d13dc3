// The names of a file's extended attributes, read for the Linux copies of
// a file's ACL and attributes (attributes_libacl.cc, attributes_xattr.cc).
// A list the system refuses is told from a file system that keeps no
// attributes, so that no attribute is lost unseen.
#ifndef QUORVELIN_ATTRIBUTE_NAMES_H_
#define QUORVELIN_ATTRIBUTE_NAMES_H_

#include <sys/types.h>

#include "system_output.h"  // Setup

/// The attribute under which Linux keeps a file's access ACL.
inline constexpr char kAccessAcl[] = "system.posix_acl_access";

/// The names of one file's extended attributes. Kept in static storage,
/// which starts it empty without any code run at start-up.
// cppcheck-suppress noConstructor ; a constructor would run at start-up
class AttributeNames {
 public:
  /// Reads the names of the attributes of the file `fd`: kDone, with none
  /// where its file system keeps no attributes; kRefused where the system
  /// refuses to tell, or answers as a file system with attributes after
  /// saying it has none; kFailed on any other error.
  Setup read(int fd);
  /// Whether the file has none.
  bool empty() const { return length_ == 0; }
  /// Whether `name` is among them.
  bool has(const char* name) const;
  /// The first name, or nullptr where there is none.
  const char* first() const { return length_ > 0 ? names_ : nullptr; }
  /// The name after `name`, or nullptr after the last.
  const char* next(const char* name) const;

 private:
  /// Each name ended by a zero byte; the kernel lists at most 64 KiB.
  char names_[65536];
  ssize_t length_;
};

/// The attribute names of a target and of its new file, both read before
/// anything is copied, so that an ACL or attribute the system will not
/// show is never taken for one that is not there.
struct AttributeLists {
  AttributeNames target;
  AttributeNames new_file;
  /// Reads the names of the target `from`, then of the new file `to`:
  /// kDone where both were read, else what AttributeNames::read said of
  /// the first that was not.
  Setup read(int from, int to);
};

#endif  // QUORVELIN_ATTRIBUTE_NAMES_H_

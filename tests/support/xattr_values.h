// Extended attributes as the kernel stores them, for the tests that set
// ACLs directly and read attributes back.
#ifndef QUORVELIN_TESTS_XATTR_VALUES_H_
#define QUORVELIN_TESTS_XATTR_VALUES_H_

#include <cstdint>
#include <string>

#include "program_runner.h"

/// An ACL in the kernel's format for system.posix_acl_access or _default:
/// user `user` and the mask may read and write, the owning group may only
/// read, others have `other_permissions` (0 to 7) and the owner
/// `owner_permissions`.
std::string acl_value(std::uint32_t user, std::uint16_t other_permissions,
                      std::uint16_t owner_permissions = 6);

/// The value of the extended attribute `name` of `path`, or "(none)".
std::string attribute(const fs::path& path, const char* name);

#endif  // QUORVELIN_TESTS_XATTR_VALUES_H_

/*
 * Builds an access control list byte by byte and reads an extended attribute back as a string, so
 * a test can compare raw values.
 */
#include "xattr_values.h"

#include <sys/xattr.h>

std::string acl_value(std::uint32_t user, std::uint16_t other_permissions,
                      std::uint16_t owner_permissions) {
  std::string acl;
  // Lowest byte first whatever the host's byte order: put(6, 2) appends 06 00.
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const std::uint32_t kNoId = 0xffffffff;
  put(2, 4);  // version
  const struct {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  } entries[] = {{0x01, owner_permissions, kNoId}, {0x02, 6, user}, {0x04, 4, kNoId},
                 {0x10, 6, kNoId}, {0x20, other_permissions, kNoId}};
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  return acl;
}

std::string attribute(const fs::path& path, const char* name) {
  // A value longer than these 256 bytes makes getxattr fail, and so also reads as "(none)".
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}

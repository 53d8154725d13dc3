#include "default_acl.h"

#include "new_file.h"

Setup check_default_acl(int, const char*, char*) { return Setup::kDone; }

int create_replacement_file(int dir_fd, const char* name, char* hidden) {
  return create_hidden_file(dir_fd, name, 0600, hidden);
}

// The attribute copy removes an ACL that the new file took from its
// directory.
bool took_default_acl(int, const struct stat&) { return false; }

// A target that a fallback to writing in place would show.
#ifndef QUORVELIN_TESTS_ROUTES_LINKED_TARGET_H_
#define QUORVELIN_TESTS_ROUTES_LINKED_TARGET_H_

#include "program_runner.h"

/// The target with a second hard link, whose content a fallback to writing
/// in place would change too.
inline void linked_target(const fs::path& dir) {
  write_file(dir / "out.c", "old tables\n");
  fs::create_hard_link(dir / "out.c", dir / "other-name.c");
}

#endif  // QUORVELIN_TESTS_ROUTES_LINKED_TARGET_H_

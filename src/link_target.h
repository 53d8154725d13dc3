// Where a path finally leads: the name behind its chain of symbolic links.
#ifndef QUORVELIN_LINK_TARGET_H_
#define QUORVELIN_LINK_TARGET_H_

#include <cstddef>

/// Follows `path` through symbolic links to the name that holds (or would
/// hold) the file, a relative link counting from its own directory, and
/// stores it in `target` of `size` bytes. A missing file at the end is fine
/// if a file could be made under that name. Returns false, errno set, on a
/// loop, a name too long, an empty name, a missing file whose name ends in
/// a slash, or any other error.
bool final_target(const char* path, char* target, std::size_t size);

#endif  // QUORVELIN_LINK_TARGET_H_

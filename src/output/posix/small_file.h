// Reading a small file whole, such as a setting or an id map in /proc.
#ifndef QUORVELIN_SMALL_FILE_H_
#define QUORVELIN_SMALL_FILE_H_

#include <cstddef>

/// Reads at most `size` - 1 bytes of the small file `path` into `text`,
/// ending them with a zero; false if it cannot be read.
bool read_small_file(const char* path, char* text, std::size_t size);

#endif  // QUORVELIN_SMALL_FILE_H_

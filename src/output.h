// The output file: opened before the tables are computed, and complete or
// untouched afterwards, never torn.
#ifndef QUORVELIN_OUTPUT_H_
#define QUORVELIN_OUTPUT_H_

#include <cstdio>

/// The stream the generated file is written to, set by open_output.
extern std::FILE* outFile;

/// Opens `path` for the generated file, or exits with status 1 if it cannot
/// be written. A regular file, named directly or through links, is written
/// as a new file beside it that finish_output renames over it, so until then
/// the path keeps what it held; where no new file can be made there, the
/// file is written in place. Anything else (a pipe, a terminal, a device) is
/// written directly.
void open_output(const char* path);

/// Flushes and closes outFile, checking every write, and puts the new file
/// in place. On any failure it removes the new file and exits with status 1.
void finish_output();

#endif  // QUORVELIN_OUTPUT_H_

// The output file: opened before the tables are computed, and complete or
// untouched afterwards, never torn.
#ifndef QUORVELIN_OUTPUT_H_
#define QUORVELIN_OUTPUT_H_

#include <cstddef>
#include <cstdio>

/// The stream the generated file is written to, set by open_output.
extern std::FILE* outFile;

/// Bytes the stream holds before it writes. The whole generated text must
/// fit, so that it reaches the output in one write, and room for all of it
/// is reserved before a file written in place is touched.
inline constexpr std::size_t kStreamBufferSize = 8192;

/// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so
/// that neither the output nor a message lands on one of them by accident,
/// and remembers which were closed. Exits with status 1 if one cannot be
/// opened. Called first, before anything else is opened.
void keep_standard_descriptors_open();

/// Decides once how the text reaches `path` and prepares that route, or
/// exits with status 1 without changing anything if it cannot be written.
/// A regular file, or none yet, is replaced by a new file made beside it;
/// where the directory refuses that for permission reasons, the file is
/// written in place; pipes, devices and the run's own descriptors are
/// written directly.
void open_output(const char* path);

/// Flushes and closes outFile, checking every write, and puts the text in
/// place. On any failure it reports it and exits with status 1, having
/// changed nothing but what the route allows.
void finish_output();

#endif  // QUORVELIN_OUTPUT_H_

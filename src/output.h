// The output file: opened before the tables are computed, overwritten only
// once they are complete, and never left behind half written.
#ifndef QUORVELIN_OUTPUT_H_
#define QUORVELIN_OUTPUT_H_

#include <cstdio>

/// The stream the generated file is written to, set by open_output.
extern std::FILE* outFile;

/// Opens `path` for writing, creating it if missing but keeping an existing
/// file's content for now. Exits with status 1 if it cannot be opened. Should
/// the process end before the text is written, a file created here is removed
/// and an existing one is left as it was.
void open_output(const char* path);

/// Marks the start of writing: from here on a failure removes the file.
void begin_output();

/// Flushes outFile, cuts a regular file to the length written and closes
/// it, checking every earlier write. On any failure it removes the partial
/// file and exits with status 1.
void finish_output();

#endif  // QUORVELIN_OUTPUT_H_

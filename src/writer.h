// The generated C source: four macros and the tables as static float arrays.
#ifndef QUORVELIN_WRITER_H_
#define QUORVELIN_WRITER_H_

#include "models.h"

/// Writes the 11 rows of `table` to outFile, each value through `format`.
void print_table(const GridTable& table, const char* format);

/// Writes the whole generated file from the four tables to outFile.
void write_generated_file();

#endif  // QUORVELIN_WRITER_H_

// What the writer prints, caught, and the rows it prints, shared by the
// tests of one table and of the whole file.
#ifndef QUORVELIN_TESTS_UNIT_WRITER_PRINTED_TEXT_H_
#define QUORVELIN_TESTS_UNIT_WRITER_PRINTED_TEXT_H_

#include <cstdio>
#include <string>

#include "models.h"
#include "output.h"

/// The label that starts each row, as the writer prints it.
inline const char* const kLabels[kTableSize + 1] = {
    "/* .01 */", "/* 0.1 */", "/* 0.2 */", "/* 0.3 */",
    "/* 0.4 */", "/* 0.5 */", "/* 0.6 */", "/* 0.7 */",
    "/* 0.8 */", "/* 0.9 */", "/* .99 */"};

/// What the writer sends to outFile while `write` runs.
template <class Write>
std::string captured(Write write) {
  outFile = std::tmpfile();
  write();
  std::rewind(outFile);
  std::string text;
  for (int c; (c = std::fgetc(outFile)) != EOF;) text += static_cast<char>(c);
  std::fclose(outFile);
  outFile = nullptr;
  return text;
}

/// The three lines of a row whose cells all print as `cell`: the layout
/// written out, with L for the row's label and X for each cell.
inline std::string uniform_row(int row, const std::string& cell) {
  const std::string layout =
      "L  X,  X,  X,  X,\n"
      "           X,  X,  X,  X,\n"
      "           X,  X,  X,\n";
  std::string text;
  for (const char c : layout) {
    text += c == 'L' ? kLabels[row] : c == 'X' ? cell : std::string(1, c);
  }
  return text;
}

/// Sets every cell of `table` to `value`.
inline void set_all(GridTable& table, double value) {
  for (auto& row : table) {
    for (double& cell : row) cell = value;
  }
}

#endif  // QUORVELIN_TESTS_UNIT_WRITER_PRINTED_TEXT_H_

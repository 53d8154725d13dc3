// One table as the writer prints it: its rows, labels and widths.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "printed_text.h"
#include "program_runner.h"
#include "writer.h"

namespace {

TEST(PrintTableTest, ZeroTableInBothFormats) {
  static GridTable zero;
  std::string fixed, exponent;
  for (int row = 0; row <= kTableSize; ++row) {
    fixed += uniform_row(row, "0.000");
    exponent += uniform_row(row, "0.00000e+00");
  }
  EXPECT_EQ(captured([] { print_table(zero, "%.3f"); }), fixed);
  EXPECT_EQ(captured([] { print_table(zero, "%.5e"); }), exponent);
}

TEST(PrintTableTest, ValuesGoRowByRowAndWideOnesPushTheirLineRight) {
  static GridTable table;
  set_all(table, 0.0);
  table[2][1] = -1.5;     // first line of row 2
  table[2][5] = 12.25;    // second line of row 2
  table[3][9] = 0.0005;   // third line of row 3, rounded to nearest even
  table[10][10] = 0.9996; // last cell, rounded up into a new digit
  const std::vector<std::string> lines =
      lines_of(captured([] { print_table(table, "%.3f"); }));
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[6], "/* 0.2 */  0.000,  -1.500,  0.000,  0.000,");
  EXPECT_EQ(lines[7], "           0.000,  12.250,  0.000,  0.000,");
  EXPECT_EQ(lines[8], "           0.000,  0.000,  0.000,");
  EXPECT_EQ(lines[11], "           0.000,  0.001,  0.000,");
  EXPECT_EQ(lines[32], "           0.000,  0.000,  1.000,");
  for (int row = 0; row <= kTableSize; ++row) {
    EXPECT_EQ(lines[static_cast<size_t>(3 * row)].substr(0, 9), kLabels[row]);
  }
}

TEST(PrintTableTest, RowsOfTheLongestNumbersComeOutWhole) {
  // -DBL_MAX in "%.3f" is 314 characters, the longest either format makes.
  static GridTable table;
  set_all(table, -DBL_MAX);
  char cell[400];
  std::snprintf(cell, sizeof cell, "%.3f", -DBL_MAX);
  ASSERT_EQ(std::string(cell).size(), 314u);
  std::string expected;
  for (int row = 0; row <= kTableSize; ++row) expected += uniform_row(row, cell);
  EXPECT_EQ(captured([] { print_table(table, "%.3f"); }), expected);
}

}  // namespace

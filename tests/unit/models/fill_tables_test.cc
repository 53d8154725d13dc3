// The tables each fill leaves: each cell its own point's results.
#include <gtest/gtest.h>

#include "models.h"

namespace {

/// Sets every cell of the four tables to -1, which no fill leaves there.
void clear_tables() {
  for (GridTable* table : {&nldlSpike, &nldhSpike, &linearSpike, &linearDelay}) {
    for (auto& row : *table) {
      for (double& cell : row) cell = -1.0;
    }
  }
}

TEST(FillTablesTest, EachFillLeavesEveryCellItsOwnPointsResults) {
  // The program's fill, with the runs side by side, and the baseline's,
  // one point after another.
  const struct {
    const char* name;
    void (*fill)();
  } fills[] = {{"fill_tables", fill_tables}, {"fill_tables_one_by_one", fill_tables_one_by_one}};
  for (const auto& f : fills) {
    SCOPED_TRACE(f.name);
    clear_tables();
    f.fill();
    // Grid points that have reference results: (alpha, beta) = (0.01, 0.01),
    // (0.5, 0.5), (0.99, 0.99) and (0.99, 0.01), at [beta index][alpha index].
    EXPECT_EQ(nldlSpike[0][0], 0.00501255230449914);
    EXPECT_EQ(nldhSpike[0][0], 1.0 - 0.900414894092508);
    EXPECT_EQ(nldlSpike[5][5], 0.22633927790440314);
    EXPECT_EQ(nldhSpike[5][5], 1.0 - 0.6295863644851051);
    EXPECT_EQ(nldlSpike[10][10], 0.00998428946006369);
    EXPECT_EQ(nldhSpike[10][10], 1.0 - 0.990003431652504);
    EXPECT_EQ(nldlSpike[0][10], 0.8991778395486923);
    EXPECT_EQ(nldhSpike[0][10], 1.0 - 0.015657167685461774);
    // The linear model's spike and delay land in their own tables.
    EXPECT_NEAR(linearSpike[0][10], 0.979407, 1e-6);
    EXPECT_NEAR(linearDelay[0][10], 0.000932511, 1e-9);
    EXPECT_NEAR(linearSpike[10][0], 0.00370348, 1e-8);
    EXPECT_NEAR(linearDelay[10][0], 196.679, 1e-3);

    // Every other cell is its own point's result, found with its own step
    // by the single calls.
    for (int i = 0; i <= kTableSize; ++i) {
      for (int j = 0; j <= kTableSize; ++j) {
        SCOPED_TRACE(::testing::Message() << "row " << i << " column " << j);
        const double alpha = axis_value(j), beta = axis_value(i);
        const double h = step_size(alpha, beta);
        double delay, spike;
        linrc(&delay, &spike, alpha, beta);
        EXPECT_EQ(nldlSpike[i][j], nldl(alpha, beta, h));
        EXPECT_EQ(nldhSpike[i][j], 1.0 - nldh(alpha, beta, h));
        EXPECT_EQ(linearSpike[i][j], spike);
        EXPECT_EQ(linearDelay[i][j], delay);
      }
    }
  }
}

}  // namespace

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models.h"

namespace {

TEST(AxisTest, ValuesAreTheAccumulatedDoubles) {
  // Index 1 is exactly 0.1 (not 0.11); the middle ones are running sums of
  // 0.1, which land off the decimals at 3, 8 and 9; index 10 is 0.99.
  const double expected[kTableSize + 1] = {
      0.01, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5,
      0.6,  0.7, 0.7999999999999999, 0.8999999999999999, 0.99};
  for (int k = 0; k <= kTableSize; ++k) {
    EXPECT_EQ(axis_value(k), expected[k]) << "index " << k;
  }
  EXPECT_NE(axis_value(3), 0.3);
  EXPECT_NE(axis_value(8), 0.8);
  EXPECT_NE(axis_value(9), 0.9);
}

TEST(StepSizeTest, BandsAndTheirThresholds) {
  const struct Case {
    double alpha, beta, h;
  } cases[] = {
      {0.05, 0.5, 0.001},   {0.5, 0.05, 0.001},  {0.0399, 0.5, 0.001},
      {0.0399 - 1e-12, 0.5, 0.0001},
      {0.0999, 0.5, 0.01},  {0.0999 - 1e-12, 0.5, 0.001},
      {0.9001, 0.5, 0.01},  {0.9001 + 1e-12, 0.5, 0.001},
      {0.9601, 0.5, 0.001}, {0.9601 + 1e-12, 0.5, 0.0001},
      {0.5, 0.97, 0.0001},  {0.05, 0.93, 0.001}, {0.03, 0.5, 0.0001},
      {0.5, 0.5, 0.01},     {0.97, 0.05, 0.0001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_size(c.alpha, c.beta), c.h)
        << "alpha " << c.alpha << " beta " << c.beta;
  }
}

TEST(StepSizeTest, GridUsesTheFineStepOnlyOnItsBorder) {
  for (int i = 0; i <= kTableSize; ++i) {
    for (int j = 0; j <= kTableSize; ++j) {
      const bool border = i == 0 || j == 0 || i == kTableSize ||
                          j == kTableSize;
      EXPECT_EQ(step_size(axis_value(j), axis_value(i)),
                border ? 0.0001 : 0.01)
          << "row " << i << " column " << j;
    }
  }
}

TEST(FillTablesTest, CellsHoldTheModelResultsOfTheirPoint) {
  fill_tables();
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

  // Every other cell is its own point's result, found with its own step.
  for (int i = 0; i <= kTableSize; ++i) {
    for (int j = 0; j <= kTableSize; ++j) {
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

TEST(GridPointsTest, ListsEveryPointOnceInRowMajorOrder) {
  // One more point, which must stay as it was.
  GridPoint points[kGridPoints + 1];
  points[kGridPoints] = GridPoint{-1.0, -1.0, -1.0};
  grid_points(points);
  EXPECT_EQ(points[kGridPoints].alpha, -1.0);
  EXPECT_EQ(points[kGridPoints].beta, -1.0);
  EXPECT_EQ(points[kGridPoints].h, -1.0);
  EXPECT_EQ(points[1].alpha, 0.1);  // alpha varies fastest
  EXPECT_EQ(points[1].beta, 0.01);
  EXPECT_EQ(points[1].h, 0.0001);
  EXPECT_EQ(points[12].h, 0.01);  // alpha 0.1, beta 0.1: inside the border
  EXPECT_EQ(points[kGridPoints - 1].alpha, 0.99);
  EXPECT_EQ(points[kGridPoints - 1].beta, 0.99);
  EXPECT_EQ(points[kGridPoints - 1].h, 0.0001);
}

/// Sets every cell of the four tables to -1, which no fill leaves there.
void clear_tables() {
  for (GridTable* table : {&nldlSpike, &nldhSpike, &linearSpike, &linearDelay}) {
    for (auto& row : *table) {
      for (double& cell : row) cell = -1.0;
    }
  }
}

TEST(FillTablesTest, OneByOneFillGivesTheSameTables) {
  clear_tables();
  fill_tables_one_by_one();
  GridTable low, high, spike, delay;
  for (int i = 0; i <= kTableSize; ++i) {
    for (int j = 0; j <= kTableSize; ++j) {
      low[i][j] = nldlSpike[i][j];
      high[i][j] = nldhSpike[i][j];
      spike[i][j] = linearSpike[i][j];
      delay[i][j] = linearDelay[i][j];
    }
  }
  clear_tables();
  fill_tables();
  for (int i = 0; i <= kTableSize; ++i) {
    for (int j = 0; j <= kTableSize; ++j) {
      SCOPED_TRACE(::testing::Message() << "row " << i << " column " << j);
      EXPECT_EQ(low[i][j], nldlSpike[i][j]);
      EXPECT_EQ(high[i][j], nldhSpike[i][j]);
      EXPECT_EQ(spike[i][j], linearSpike[i][j]);
      EXPECT_EQ(delay[i][j], linearDelay[i][j]);
    }
  }
}

// Points that cannot be integrated, put into the grid's own list: the fill
// ends the process with the message of the first call that fails in
// row-major order, nldl before nldh, whatever order the runs went in.
TEST(FillTablesDeathTest, ReportsTheFirstFailingCallInRowMajorOrder) {
  struct Change {
    int point;
    double alpha, beta, h;
  };
  const struct {
    const char* what;
    std::vector<Change> changes;
    const char* message;
  } cases[] = {
      {"nldl fails alone", {{60, 0.5, 0.5, 1.0}},
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = 1.000000\n"},
      {"nldh fails alone", {{7, 0.99, 0.99, 0.01}},
       "RK4 error: nldh: Didn't reach the peak\n"
       "alpha = 0.990000 beta = 0.990000 h = 0.010000\n"},
      // Both fail at one point: nldl is called first.
      {"both at one point", {{30, 0.5, 0.5, 2.0}},
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = 2.000000\n"},
      // The earlier point's nldh before the later point's nldl, though the
      // later one's coarse step would have it finish first side by side.
      {"earlier nldh, later nldl", {{3, 0.99, 0.99, 0.01}, {100, 0.5, 0.5, 1.0}},
       "RK4 error: nldh: Didn't reach the peak\n"
       "alpha = 0.990000 beta = 0.990000 h = 0.010000\n"},
      {"the last point", {{kGridPoints - 1, 0.5, 0.5, 0.3}},
       "RK4 error: nldl: Didn't reach the peak\n"
       "alpha = 0.500000 beta = 0.500000 h = 0.300000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GridPoint points[kGridPoints];
    grid_points(points);
    for (const Change& change : c.changes) {
      points[change.point] = GridPoint{change.alpha, change.beta, change.h};
    }
    EXPECT_EXIT(fill_tables_at(points), ::testing::ExitedWithCode(1),
                ::testing::StrEq(c.message));
  }
}

}  // namespace

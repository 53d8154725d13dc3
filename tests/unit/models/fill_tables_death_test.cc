// A fill with points that cannot be integrated ends the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "models.h"

namespace {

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

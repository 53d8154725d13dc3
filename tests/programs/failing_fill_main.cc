// The generator with a table computation that fails the way a real one
// would, through the fill's own path: one point of the grid is given a step
// too coarse for its driven-low run to reach the peak. It can be held
// before it computes, as the waiting one can.
#include "computing_hold.h"
#include "models.h"
#include "run.h"

namespace {

void failing_fill() {
  hold_if_asked();
  GridPoint points[kGridPoints];
  grid_points(points);
  // Row 5, column 5: the point (0.5, 0.5). One step is allowed, and x is
  // still rising after it.
  const int point = 5 * (kTableSize + 1) + 5;
  points[point].h = 1.0;
  fill_tables_at(points);
}

}  // namespace

int main(int argc, char** argv) {
  return run_generator(argc, argv, failing_fill);
}

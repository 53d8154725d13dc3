// The generator with a table computation that fails the way a real one
// would, through the fill's own path: one point of the grid is given a step
// too coarse for its driven-low run to reach the peak.
#include "models/models.h"
#include "run.h"

namespace {

void failing_fill() {
  double alpha[kGridPoints], beta[kGridPoints], h[kGridPoints];
  grid_points(alpha, beta, h);
  // Row 5, column 5: the point (0.5, 0.5). One step is allowed, and x is
  // still rising after it.
  const int point = 5 * (kTableSize + 1) + 5;
  h[point] = 1.0;
  fill_tables_at(alpha, beta, h);
}

}  // namespace

int main(int argc, char** argv) {
  return run_generator(argc, argv, failing_fill);
}

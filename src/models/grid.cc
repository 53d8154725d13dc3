// The parameter grid, its step schedule and the walk that fills the tables.
#include <algorithm>

#include "models.h"
#include "spike_lanes.h"

GridTable nldlSpike;
GridTable nldhSpike;
GridTable linearSpike;
GridTable linearDelay;

namespace {

/// The step that one parameter asks for: finer near 0 and 1. The
/// thresholds sit just inside 0.04, 0.1, 0.9 and 0.96 on purpose, so that
/// the grid's accumulated values 0.1 and 0.8999999999999999 stay interior.
double band_step(double v) {
  if (v < 0.0399 || v > 0.9601) return 0.0001;
  if (v < 0.0999 || v > 0.9001) return 0.001;
  return 0.01;
}

}  // namespace

double axis_value(int k) {
  if (k == kTableSize) return 0.99;  // not the accumulated 0.9999999999999999
  // Running double sums of 0.1 after the first step from 0.01 to 0.1, so
  // index 3 is 0.30000000000000004 and indices 8, 9 fall just below 0.8, 0.9.
  double v = 0.01;
  for (int i = 0; i < k; ++i) v = (v == 0.01) ? 0.1 : v + 0.1;
  return v;
}

double step_size(double alpha, double beta) {
  return std::min(band_step(alpha), band_step(beta));
}

void grid_points(GridPoint* points) {
  for (int point = 0; point < kGridPoints; ++point) {
    const double alpha = axis_value(point % (kTableSize + 1));
    const double beta = axis_value(point / (kTableSize + 1));
    points[point] = GridPoint{alpha, beta, step_size(alpha, beta)};
  }
}

void fill_tables() {
  GridPoint points[kGridPoints];
  grid_points(points);
  fill_tables_at(points);
}

void fill_tables_at(const GridPoint* points) {
  SpikeRun low[kGridPoints], high[kGridPoints];
  spike_runs(kGridPoints, points, low, high);
  // In the order of the single calls, so that a failure is reported by the
  // first call that would fail, nldl before nldh.
  for (int i = 0; i <= kTableSize; ++i) {
    for (int j = 0; j <= kTableSize; ++j) {
      const int point = i * (kTableSize + 1) + j;
      const GridPoint& p = points[point];
      nldlSpike[i][j] = nldl_result(low[point], p.alpha, p.beta, p.h);
      nldhSpike[i][j] = 1.0 - nldh_result(high[point], p.alpha, p.beta, p.h);
      linrc(&linearDelay[i][j], &linearSpike[i][j], p.alpha, p.beta);
    }
  }
}

void fill_tables_one_by_one() {
  for (int i = 0; i <= kTableSize; ++i) {
    const double beta = axis_value(i);
    for (int j = 0; j <= kTableSize; ++j) {
      const double alpha = axis_value(j);
      const double h = step_size(alpha, beta);
      nldlSpike[i][j] = nldl(alpha, beta, h);
      nldhSpike[i][j] = 1.0 - nldh(alpha, beta, h);
      linrc(&linearDelay[i][j], &linearSpike[i][j], alpha, beta);
    }
  }
}

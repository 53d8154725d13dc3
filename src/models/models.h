// Spike and delay models over the alpha x beta parameter grid.
#ifndef QUORVELIN_MODELS_MODELS_H_
#define QUORVELIN_MODELS_MODELS_H_

/// Largest row and column index of a table; each axis has kTableSize + 1 points.
constexpr int kTableSize = 10;

/// The number of grid points, (kTableSize + 1) on each axis.
constexpr int kGridPoints = (kTableSize + 1) * (kTableSize + 1);

/// One value per grid point, indexed [beta index][alpha index].
using GridTable = double[kTableSize + 1][kTableSize + 1];

/// Peaks of nldl at every grid point.
extern GridTable nldlSpike;
/// One minus the valleys of nldh at every grid point.
extern GridTable nldhSpike;
/// Spike heights of the linear RC model.
extern GridTable linearSpike;
/// Delays of the linear RC model.
extern GridTable linearDelay;

/// The grid coordinate of index k (0 to kTableSize), the same on both axes.
double axis_value(int k);

/// The integration step for the point (alpha, beta): finer towards the edges.
double step_size(double alpha, double beta);

/// A point of the grid and the integration step taken there.
struct GridPoint {
  double alpha, beta, h;
};

/// Lists the kGridPoints points of the grid with their steps, in row-major
/// order (alpha varying fastest).
void grid_points(GridPoint* points);

/// Fills the four tables; ends the process if an integrator fails, with the
/// message of the first failing call in row-major order, nldl before nldh.
void fill_tables();

/// Fills the four tables as fill_tables does, from kGridPoints points listed
/// in row-major order: cell [i][j] from point i * (kTableSize + 1) + j.
void fill_tables_at(const GridPoint* points);

/// Fills the four tables one point and one integration after another.
void fill_tables_one_by_one();

/// How one integration run ended. Widest member first: 16 bytes, so that
/// the fill's two lists of runs take fewer pages of the stack.
struct SpikeRun {
  double extremum;  ///< x before the turn (meaningful only if reached)
  int steps;        ///< Runge-Kutta steps computed, the turning one included
  bool reached;     ///< whether x turned within the step limit
};

/// Increments of x and y over one step h of the driven-low system.
void dnldl(double alpha, double beta, double h, double x, double y,
           double* dx, double* dy);

/// Increments of x and y over one step h of the driven-high system.
void dnldh(double alpha, double beta, double h, double x, double y,
           double* dx, double* dy);

/// Integrates the driven-low system from x = 0, y = 1 until x stops rising.
SpikeRun run_nldl(double alpha, double beta, double h);

/// Integrates the driven-high system from x = 1, y = 0 until x stops falling.
SpikeRun run_nldh(double alpha, double beta, double h);

/// The peak of x in the driven-low case; ends the process if it is not reached.
double nldl(double alpha, double beta, double h);

/// The valley of x in the driven-high case; ends the process if it is not reached.
double nldh(double alpha, double beta, double h);

/// What nldl gives for its finished `run` at (alpha, beta, h): the peak, or
/// the error exit if the run did not reach it.
double nldl_result(const SpikeRun& run, double alpha, double beta, double h);

/// What nldh gives for its finished `run`: the valley, or the error exit.
double nldh_result(const SpikeRun& run, double alpha, double beta, double h);

/// Reports an integration that did not reach its extremum and exits with status 1.
[[noreturn]] void rk4_error(const char* name, double alpha, double beta,
                            double h);

/// Linear RC model: stores the delay through `delay` and the spike height
/// through `spike`.
void linrc(double* delay, double* spike, double alpha, double beta);

#endif  // QUORVELIN_MODELS_MODELS_H_

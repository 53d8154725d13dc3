// How far the printed non-linear spikes lie from the converged values:
// every grid point integrated again with steps 100 and 200 times finer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "models.h"

namespace {

/// The spike of one case at a point with step h; exits if it is not reached.
double spike(bool driven_low, double alpha, double beta, double h) {
  const SpikeRun run = driven_low ? run_nldl(alpha, beta, h)
                                  : run_nldh(alpha, beta, h);
  if (!run.reached) {
    std::fprintf(stderr, "accuracy: no extremum at alpha %g beta %g h %g\n",
                 alpha, beta, h);
    std::exit(1);
  }
  return driven_low ? run.extremum : 1.0 - run.extremum;
}

/// The value as the generated file prints it, read back.
double printed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return std::strtod(text, nullptr);
}

}  // namespace

int main() {
  fill_tables();
  std::printf("%-12s %12s %12s %12s %10s\n", "table", "max |table-", "max |print-",
              "max |fine-", "cells off");
  std::printf("%-12s %12s %12s %12s %10s\n", "", "converged|", "converged|",
              "finer|", "by 0.001");
  for (const bool driven_low : {true, false}) {
    const GridTable& table = driven_low ? nldlSpike : nldhSpike;
    double table_error = 0, print_error = 0, convergence = 0;
    int cells_off = 0;
    for (int i = 0; i <= kTableSize; ++i) {
      for (int j = 0; j <= kTableSize; ++j) {
        const double alpha = axis_value(j), beta = axis_value(i);
        const double h = step_size(alpha, beta);
        const double fine = spike(driven_low, alpha, beta, h / 100);
        const double finer = spike(driven_low, alpha, beta, h / 200);
        table_error = std::fmax(table_error, std::fabs(table[i][j] - finer));
        print_error = std::fmax(print_error, std::fabs(printed(table[i][j]) - finer));
        convergence = std::fmax(convergence, std::fabs(fine - finer));
        if (printed(table[i][j]) != printed(finer)) ++cells_off;
      }
    }
    std::printf("%-12s %12.3e %12.3e %12.3e %10d\n",
                driven_low ? "nldlSpike" : "nldhSpike", table_error,
                print_error, convergence, cells_off);
  }
  return 0;
}

// The closed-form spike height and delay of the linear RC case.
#include <cmath>

#include "models.h"

// Each line is one rounded operation in the grouping written. Algebraically
// equal forms round differently and change some of the doubles over the
// grid: 1 - b*u for c changes 18 delays and 51 spikes, -log(k) for
// log(z/w) 7 delays, 2/z for k + 1 24 spikes. The generated file, at three
// decimals and six digits, happens to print none of those changes.
void linrc(double* delay, double* spike, double alpha, double beta) {
  const double a = alpha;
  const double b = beta;
  const double ab = a * b;
  const double u = 1 - a;
  const double v = 1 - b;
  const double c = (ab + 1) - b;
  const double p = (ab * u) * v;
  const double d = 1 - ((p / (c * c)) * 4);
  const double r = std::sqrt(d);
  const double w = 1 - r;
  const double z = r + 1;
  const double k = w / z;
  // k to the power k / (1 - k), through log and exp.
  const double m = std::exp((std::log(k) * k) / (1 - k));
  *spike = ((((k + 1) * m) * a) * v) / c;
  *delay = (u * ((std::log(z / w) / r) * b)) / a;
}

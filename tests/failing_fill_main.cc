// The generator with a table computation that fails the way a real one
// would: an integration that cannot reach its extremum.
#include "models/models.h"
#include "run.h"

namespace {

void failing_fill() {
  fill_tables();
  nldl(0.5, 0.5, 1.0);  // one step allowed, and x is still rising after it
}

}  // namespace

int main(int argc, char** argv) {
  return run_generator(argc, argv, failing_fill);
}

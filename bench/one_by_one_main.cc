// The generator as a straightforward program would be: every integration
// run on its own, one point after another. Built at -O2 as the baseline of
// the whole-process comparison.
#include "models.h"
#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, fill_tables_one_by_one);
}

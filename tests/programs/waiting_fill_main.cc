// The generator with a table computation that can be held, so that a test
// can act while the run computes, then the real computation: let go, the
// run writes what the shipped program writes.
#include "computing_hold.h"
#include "models.h"
#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, [] {
    hold_if_asked();
    fill_tables();
  });
}

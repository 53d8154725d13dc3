// The generator with a table computation that crashes on an illegal
// instruction, to test what a crash leaves at the output path.
#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, [] { __builtin_trap(); });
}

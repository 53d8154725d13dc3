// The generator with a table computation that recurses without end, to
// test what a stack overflow leaves at the output path.
#include "run.h"

namespace {

/// Read at each depth, so that the compiler can neither see the recursion
/// end nor turn it into a loop.
volatile int deeper = 1;

/// Takes another frame until the stack is gone.
int recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (deeper != 0) return recurse(depth + 1) + frame[0];
  return frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  return run_generator(argc, argv, [] { recurse(0); });
}

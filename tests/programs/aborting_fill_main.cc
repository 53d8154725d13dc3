// The generator with a table computation that aborts, as a failed check of
// the C library does: abort lets SIGABRT through itself, whatever is held.
#include <cstdlib>

#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, [] { std::abort(); });
}

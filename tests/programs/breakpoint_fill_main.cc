// The generator with a table computation that stops at a breakpoint, a
// crash that does not happen again when a signal handler returns.
#include <csignal>

#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, [] {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("int3");
#else
    std::raise(SIGTRAP);
#endif
  });
}

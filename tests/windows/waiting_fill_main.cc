// The generator with a table computation that waits a minute, so that a
// test can end the run while the new file exists.
#include <windows.h>

#include "run.h"

int main(int argc, char** argv) {
  return run_generator(argc, argv, [] { Sleep(60000); });
}

#include "run.h"

#include <cstdio>

#include "output.h"
#include "writer.h"

int run_generator(int argc, char** argv, void (*fill)()) {
  keep_standard_descriptors_open();
  const char* path;
  if (argc == 1) {
    path = "spiketbl.c";
  } else if (argc == 2) {
    path = argv[1];  // taken as it is, even if it starts with a minus sign
  } else {
    std::fputs("Usage: quorvelin [filename]\n", stderr);
    return 1;
  }
  // Opened before the computation so that a bad path fails at once.
  open_output(path);
  fill();
  write_generated_file();
  finish_output();
  return 0;
}

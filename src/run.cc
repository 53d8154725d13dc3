#include "run.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "output.h"
#include "writer.h"

namespace {

/// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so
/// that neither the output nor a message lands on one of them by accident.
void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    // The lowest free descriptor is the one just found closed.
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
  }
}

}  // namespace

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

/* Prints a few values of the tables that quorvelin generated. Built with
   -DSHOW_TABLES_SPIKES_ONLY it leaves the delay table unused. */
#include <stdio.h>

/* The tables' initialisers are flat lists of double constants for float
   arrays, and a program may use only one of the two tables: the pragmas
   keep a -Wall -Wextra -Wconversion -Werror build going, with gcc and
   clang, in C and in C++. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-braces"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wfloat-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#include "spiketbl.c"
#pragma GCC diagnostic pop

int main(void) {
  const int last = SPIKETBLSIZE;
  printf("driven low at alpha 0.01, beta 0.01: %.3f\n",
         spikeTable[NLSPKMIN][0][0]);
  printf("driven low at alpha 0.99, beta 0.01: %.3f\n",
         spikeTable[NLSPKMIN][0][last]);
  printf("driven high at alpha 0.5, beta 0.5: %.3f\n",
         spikeTable[NLSPKMAX][5][5]);
  printf("linear RC at alpha 0.99, beta 0.01: %.3f\n",
         spikeTable[LINEARSPK][0][last]);
#ifndef SHOW_TABLES_SPIKES_ONLY
  printf("delay at alpha 0.01, beta 0.99: %.5e\n", delayTable[last][0]);
#endif
  return 0;
}

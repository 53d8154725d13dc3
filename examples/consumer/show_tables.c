/* Prints a few values of the tables that quorvelin generated. */
#include <stdio.h>

/* The tables' initialisers are flat lists, which -Wall (-Wmissing-braces)
   warns about; the pragmas keep a -Werror build going, with gcc and clang. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-braces"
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
  printf("delay at alpha 0.01, beta 0.99: %.5e\n", delayTable[last][0]);
  return 0;
}

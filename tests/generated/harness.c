/* Compiles the generated tables in and prints every value they hold, so a
 * test can compare them with the text the generator wrote. Kept to C89 so
 * that it builds under every dialect a user may compile the tables with. */
#include <stdio.h>

#include "spiketbl.c" /* NOLINT(bugprone-suspicious-include): made to be included */

int main(void) {
  int block, row, column;
  printf("%d %d %d %d\n", SPIKETBLSIZE, NLSPKMIN, NLSPKMAX, LINEARSPK);
  printf("%u %u\n", (unsigned)(sizeof spikeTable / sizeof(float)),
         (unsigned)(sizeof delayTable / sizeof(float)));
  for (block = 0; block < 3; ++block) {
    for (row = 0; row <= SPIKETBLSIZE; ++row) {
      for (column = 0; column <= SPIKETBLSIZE; ++column) {
        printf("%.9g\n", (double)spikeTable[block][row][column]);
      }
    }
  }
  for (row = 0; row <= SPIKETBLSIZE; ++row) {
    for (column = 0; column <= SPIKETBLSIZE; ++column) {
      printf("%.9g\n", (double)delayTable[row][column]);
    }
  }
  return 0;
}

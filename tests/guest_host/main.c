/* Prints the largest delay of the tables compiled in. */
#include <stdio.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-braces"
#include "spiketbl.c"
#pragma GCC diagnostic pop

int main(void) {
  float largest = 0;
  int row, column;
  /* The bounds are inclusive because each side of the grid has SPIKETBLSIZE + 1 points. */
  for (row = 0; row <= SPIKETBLSIZE; ++row) {
    for (column = 0; column <= SPIKETBLSIZE; ++column) {
      if (delayTable[row][column] > largest) largest = delayTable[row][column];
    }
  }
  /* One corner entry of spikeTable is printed too, so the output draws on both tables. */
  printf("%.5e %.3f\n", largest, spikeTable[NLSPKMIN][0][0]);
  return 0;
}

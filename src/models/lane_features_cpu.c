/* Whether the processor can run the wider builds of the lanes, where the C
   library keeps no record of its features (Windows): the compiler's own
   check, which asks cpuid for the instructions and the operating system
   (xgetbv) for its support of their registers. */
#include <cpuid.h>

#include "lane_features.h"

int quorvelin_has_avx(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}

int quorvelin_has_avx512(void) {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

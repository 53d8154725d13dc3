/* Whether the processor can run the wider builds of the lanes, from glibc's
   record of what its start-up found: the instructions and the operating
   system's support for their registers. No cpuid of our own. This is C
   because the header declares its functions with C's _Bool. */
#include <sys/platform/x86.h>

#include "lane_features.h"

int quorvelin_has_avx(void) { return CPU_FEATURE_ACTIVE(AVX); }

int quorvelin_has_avx512(void) {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512VL);
}

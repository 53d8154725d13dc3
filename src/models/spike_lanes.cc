// The side-by-side spike runs: the portable build of the pools, the table
// of builds and the choice among them at run time.
#include "spike_lanes.h"
#include "spike_pool.h"

#if QUORVELIN_X86_LANES
#include <cpuid.h>

#include "lane_features.h"
#endif

void portable_lane_runs(const GridPoint* points, const int* order, int count,
                        SpikeRun* low, SpikeRun* high) {
  // Five native vectors at most: with SSE2 ten lanes, which keep the
  // divider busy without spilling much.
  run_pools<16 / sizeof(double), 5>(points, order, count, low, high);
}

namespace {

bool any_processor() { return true; }

#if QUORVELIN_X86_LANES
bool has_avx() { return quorvelin_has_avx() != 0; }
bool has_avx512() { return quorvelin_has_avx512() != 0; }

/// A kind of processor, by cpuid's vendor name and family.
struct Processor {
  const char* vendor;
  int family;
};

/// The processors whose divider divides eight doubles (512 bits) as fast
/// as four, so that their AVX-512 lanes step faster as two chunks of eight
/// than as three of four. No feature bit tells, hence this list; every
/// other processor keeps 4 x 3, which on a divider of two 256-bit halves
/// (Zen 3, Zen 4, Intel's) is the faster (bench/README.md).
constexpr Processor kFullWidthDividers[] = {
    // Zen 5: 8 x 2 filled the tables in 0.88-0.91 of the time of 4 x 3,
    // measured in issue 33; no such processor was at hand to check it.
    {"AuthenticAMD", 26},
};

/// Whether cpuid names `vendor` as the processor's maker.
bool vendor_is(const char* vendor) {
  unsigned max_leaf = 0, words[3];
  if (__get_cpuid(0, &max_leaf, &words[0], &words[2], &words[1]) == 0) return false;
  char name[sizeof words + 1] = {};
  __builtin_memcpy(name, words, sizeof words);
  return __builtin_strcmp(name, vendor) == 0;
}

/// Whether the processor is listed in kFullWidthDividers. The vendor costs
/// a cpuid of its own (microseconds in a virtual machine), asked only when
/// the family (from glibc's record on Linux) is listed.
bool divides_full_width() {
  const int family = quorvelin_cpu_family();
  for (const Processor& processor : kFullWidthDividers) {
    if (processor.family == family && vendor_is(processor.vendor)) return true;
  }
  return false;
}
#endif

}  // namespace

const LaneBuild kLaneBuilds[] = {
#if QUORVELIN_X86_LANES
    {"avx512-8x2", has_avx512, avx512_lane_runs_wide, divides_full_width},
    {"avx512", has_avx512, avx512_lane_runs},
    {"avx", has_avx, avx_lane_runs},
#endif
    {"portable", any_processor, portable_lane_runs},
};
const int kLaneBuildCount = sizeof kLaneBuilds / sizeof kLaneBuilds[0];

const LaneBuild* chosen_lane_build() {
  const LaneBuild* build = &kLaneBuilds[0];
  // The last one always supports the processor and suits it.
  while (!build->supported() || (build->suits != nullptr && !build->suits())) ++build;
  return build;
}

bool spike_runs(int count, const GridPoint* points, SpikeRun* low,
                SpikeRun* high, const LaneBuild* build) {
  if (count < 0 || count > kGridPoints) return false;
  double expected[kGridPoints];
  int order[kGridPoints];
  for (int i = 0; i < count; ++i) {
    const GridPoint& p = points[i];
    // x moves on the time scale D1 = (alpha * beta) * (1 - alpha), so a run
    // takes about D1 / h steps. Only the speed depends on this order.
    expected[i] = ((p.alpha * p.beta) * (1.0 - p.alpha)) / p.h;
    order[i] = i;
  }
  // The longest runs first, so that none is left alone at the end. An
  // insertion sort, stable and without the heap buffer of std::stable_sort.
  for (int i = 1; i < count; ++i) {
    const int index = order[i];
    int k = i;
    for (; k > 0 && expected[index] > expected[order[k - 1]]; --k)
      order[k] = order[k - 1];
    order[k] = index;
  }
  if (build == nullptr) build = chosen_lane_build();
  build->runs(points, order, count, low, high);
  return true;
}

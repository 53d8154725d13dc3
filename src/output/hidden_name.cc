/*
 * Steps a 64-bit congruential generator once per attempt and spells its upper bits in base 62.
 */
#include "hidden_name.h"

HiddenSuffixes::HiddenSuffixes(std::uint64_t ticks, std::uint64_t process)
    : seed_(ticks ^ (process << 20)) {}

void HiddenSuffixes::next(char* suffix) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  seed_ = seed_ * 6364136223846793005u + 1442695040888963407u;
  // The low bits of such a generator repeat soonest.
  std::uint64_t value = seed_ >> 28;
  // The 36 bits left span more than 62^6 values, so any suffix can come up.
  for (int i = 0; i < kHiddenSuffixLength; ++i) {
    // Less one for the terminating zero, which must never be picked.
    suffix[i] = kLetters[value % (sizeof kLetters - 1)];
    value /= sizeof kLetters - 1;
  }
}

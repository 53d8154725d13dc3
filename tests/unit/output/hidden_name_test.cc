// The suffixes of hidden names: letters and digits only, as a name that
// any file system takes, and different each time they must be.
#include "hidden_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <string>

namespace {

/// The next suffix of `suffixes` as a string.
std::string next_suffix(HiddenSuffixes& suffixes) {
  char suffix[kHiddenSuffixLength];
  suffixes.next(suffix);
  return {suffix, suffix + kHiddenSuffixLength};
}

TEST(HiddenNameTest, UsesEveryLetterAndDigitAndNothingElse) {
  HiddenSuffixes suffixes(123456789, 4242);
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i) {
    for (const char c : next_suffix(suffixes)) seen.insert(c);
  }
  std::set<char> expected;
  for (char c = 'A'; c <= 'Z'; ++c) expected.insert(c);
  for (char c = 'a'; c <= 'z'; ++c) expected.insert(c);
  for (char c = '0'; c <= '9'; ++c) expected.insert(c);
  EXPECT_EQ(seen, expected);
}

TEST(HiddenNameTest, EachAttemptOfARunHasANewName) {
  HiddenSuffixes suffixes(987654321, 77);
  std::set<std::string> names;
  for (int i = 0; i < kHiddenNameAttempts; ++i) names.insert(next_suffix(suffixes));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kHiddenNameAttempts));
}

TEST(HiddenNameTest, RunsStartedAtOneTickDifferByProcess) {
  const std::uint64_t kTicks = 1'700'000'000'000'000'000u;
  std::set<std::string> first_names;
  const std::uint64_t processes[] = {1, 2, 3, 1000, 1001, 32768, 4194304};
  for (const std::uint64_t process : processes) {
    HiddenSuffixes suffixes(kTicks, process);
    first_names.insert(next_suffix(suffixes));
  }
  EXPECT_EQ(first_names.size(), std::size(processes));
}

}  // namespace

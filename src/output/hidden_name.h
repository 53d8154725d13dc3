// The six letters or digits that end the name of a run's new file, picked
// alike on every system.
#ifndef QUORVELIN_HIDDEN_NAME_H_
#define QUORVELIN_HIDDEN_NAME_H_

#include <cstdint>

/// How many names are tried before giving up, as mkstemp does.
inline constexpr int kHiddenNameAttempts = 100;

/// How many characters end a hidden name, after `.NAME.`.
inline constexpr int kHiddenSuffixLength = 6;

/// The suffixes of one run's attempts. They differ between processes and
/// between attempts; one taken already is passed over, so they need not be
/// unpredictable.
class HiddenSuffixes {
 public:
  /// Starts from a reading of the clock, `ticks`, and the process id.
  HiddenSuffixes(std::uint64_t ticks, std::uint64_t process);

  /// Writes the next attempt's kHiddenSuffixLength letters or digits to
  /// `suffix`, without a terminator.
  void next(char* suffix);

 private:
  /// The generator's state, one step further at each attempt.
  std::uint64_t seed_;
};

#endif  // QUORVELIN_HIDDEN_NAME_H_

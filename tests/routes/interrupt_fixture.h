// The fixture and helpers of the tests of interrupted runs.
#ifndef QUORVELIN_TESTS_ROUTES_INTERRUPT_FIXTURE_H_
#define QUORVELIN_TESTS_ROUTES_INTERRUPT_FIXTURE_H_

#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "traced_run.h"

/// What the output path names before a run.
enum class Before { kNothing, kSameLength, kLonger, kLink };

/// A text of the generated file's length with other values in it.
inline std::string other_values(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = static_cast<char>('0' + (c - '0' + 1) % 10);
  }
  return text;
}

/// Names in `after` that are not in `before`.
inline std::vector<std::string> added(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, kind] : after) {
    if (!before.count(name)) names.push_back(name);
  }
  return names;
}

/// A scratch directory with the text a run writes, and another of its
/// length.
class InterruptTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    new_text_ = reference_text();
    old_text_ = other_values(new_text_);
    ASSERT_NE(old_text_, new_text_);
  }

  /// Puts at out.c in `dir` what `before` says, and returns the name of the
  /// file that a run replaces.
  std::string prepare(const fs::path& dir, Before before) const {
    switch (before) {
      case Before::kNothing:
        return "out.c";
      case Before::kSameLength:
        write_file(dir / "out.c", old_text_);
        return "out.c";
      case Before::kLonger:
        write_file(dir / "out.c", old_text_ + old_text_);
        return "out.c";
      case Before::kLink:
        write_file(dir / "target.c", old_text_);
        fs::create_symlink("target.c", dir / "out.c");
        return "target.c";
    }
    return "";
  }

  std::string new_text_;
  std::string old_text_;
};

/// Where a run is held when the signal comes.
enum class Moment { kComputing, kWriting, kBeforeRename };

/// The call at which a run is held at `moment`.
inline const Syscall& held_in(Moment moment) {
  switch (moment) {
    case Moment::kComputing: return kStreamSetup;
    case Moment::kWriting: return kWrite;
    case Moment::kBeforeRename: return kRename;
  }
  return kRename;
}

#endif  // QUORVELIN_TESTS_ROUTES_INTERRUPT_FIXTURE_H_

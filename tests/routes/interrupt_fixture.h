// The fixture and helpers of the tests of interrupted runs.
#ifndef QUORVELIN_TESTS_ROUTES_INTERRUPT_FIXTURE_H_
#define QUORVELIN_TESTS_ROUTES_INTERRUPT_FIXTURE_H_

#include <map>
#include <string>
#include <vector>

#include "held_run.h"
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

/// Where a run is held when the signal comes.
enum class Moment { kComputing, kWriting, kBeforeRename };

/// A scratch directory with the text a run writes, another of its length,
/// and runs held there while a test acts on them.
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

  /// Why a run cannot be held at `moment` on this machine, or empty: in the
  /// computation it is held by the waiting fill, at a call by strace.
  static std::string hold_unavailable(Moment moment) {
    return moment == Moment::kComputing ? "" : strace_unavailable();
  }

  /// Starts a run on out.c in the scratch directory, which holds what
  /// `before` says, and returns once it is held at `moment`; the pid is -1
  /// if it never got there.
  Started start_held(Moment moment, Before before) const {
    if (moment == Moment::kComputing) return start_computing(dir_, "out.c");
    const Syscall& call = moment == Moment::kWriting ? kWrite : kRename;
    const Pick pick = moment == Moment::kWriting ? Pick::kFirstOnNewFile : Pick::kFirst;
    const int when = call_number(dir_, QUORVELIN_BIN, call, pick,
                                 [&](const fs::path& dir) { prepare(dir, before); });
    if (when <= 0) return {};
    return start_held_at(dir_, QUORVELIN_BIN, "out.c", call, when);
  }

  /// Lets a run held at `moment` go on, with any signal sent meanwhile.
  static void release_held(const Started& run, Moment moment) {
    if (moment == Moment::kComputing) {
      let_go(run);
    } else {
      release(run);
    }
  }

  std::string new_text_;
  std::string old_text_;
};

#endif  // QUORVELIN_TESTS_ROUTES_INTERRUPT_FIXTURE_H_

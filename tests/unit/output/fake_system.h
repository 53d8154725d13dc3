// A system part for the output core that touches no file: each call is
// logged, and each answers as the script says, so that the core's route
// decisions and finishing order can be tested alone.
#ifndef QUORVELIN_FAKE_SYSTEM_H_
#define QUORVELIN_FAKE_SYSTEM_H_

#include "system_output.h"

/// What each call of the fake system part answers.
struct FakeScript {
  const char* unopened_standard_descriptor = nullptr;
  Target target = Target::kNothing;
  Setup check = Setup::kDone;
  Setup create = Setup::kDone;
  Setup copy = Setup::kDone;
  bool stream_opens = true;
  bool writes_fail = false;  ///< the stream's flush fails, as on a full disk
  bool remove = true;   ///< false: the new file may be left where it was
  bool reserve = true;  ///< false: no room for the text written in place
  bool cut = true;
  bool take_again = true;
  bool sync = true;
  bool put_in_place = true;
  /// A fatal signal held during the new file's creation arrives as the
  /// early ends are let through again: the cleanup runs and the run dies.
  bool signal_at_release = false;
};

/// The status a fatal signal's death is given here.
constexpr int kDiedOfSignal = 3;

/// The script the fake follows, set before the core is called.
extern FakeScript fake_script;
/// Where each call is logged, one word each ("find", "create:missing",
/// "report:can not open `out.c'"...), separated by spaces.
extern int fake_log_fd;
/// The cleanup that the core gave system_arm_cleanup, as a fatal signal
/// would run it; nullptr until then.
extern void (*fake_signal_cleanup)();

#endif  // QUORVELIN_FAKE_SYSTEM_H_

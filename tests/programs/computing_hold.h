// A hold in a test generator's table computation, where the output is open
// and its new file made: asked by the environment, the run stops itself
// there. The test that started it sees the stop as its parent, acts
// meanwhile and lets it go on with SIGCONT; a signal sent to it meanwhile
// waits until then, as it would for a run busy computing.
#ifndef QUORVELIN_TESTS_PROGRAMS_COMPUTING_HOLD_H_
#define QUORVELIN_TESTS_PROGRAMS_COMPUTING_HOLD_H_

#include <csignal>
#include <cstdlib>

/// The variable that, set, asks for the hold.
inline constexpr const char* kHoldComputingVariable = "QUORVELIN_HOLD_COMPUTING";

/// Stops the run until it is let go, if the environment asks for it.
inline void hold_if_asked() {
  // Windows has no stop signal; its tests hold a run with an event instead.
#ifdef SIGSTOP
  if (std::getenv(kHoldComputingVariable) != nullptr) std::raise(SIGSTOP);
#endif
}

#endif  // QUORVELIN_TESTS_PROGRAMS_COMPUTING_HOLD_H_

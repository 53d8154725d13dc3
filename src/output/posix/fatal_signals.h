// The signals that end a run before it is done, and the cleanup they run
// first.
#ifndef QUORVELIN_FATAL_SIGNALS_H_
#define QUORVELIN_FATAL_SIGNALS_H_

#include <signal.h>

/// Blocks every signal whose default action ends the process and that can
/// be caught, the real-time ones among them, but for XFSZ, which the output
/// reports as a failed write. Returns the signal mask from before, to
/// restore with sigprocmask.
sigset_t block_fatal_signals();

/// From now on each of those signals runs `cleanup` (which must be safe in
/// a signal handler) and then takes the action it had before: the process
/// dies of it, as its parent should see. Any other of them waits until
/// then; the cleanup runs on a stack of its own, so a stack overflow is
/// cleaned up after too. Signals ignored at the start stay ignored. Called
/// once, with those signals blocked (block_fatal_signals).
void clean_up_on_fatal_signals(void (*cleanup)());

#endif  // QUORVELIN_FATAL_SIGNALS_H_

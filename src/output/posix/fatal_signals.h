// The signals that end a run before it is done, and how the run's new file
// is never left by them: those sent from outside wait while it exists,
// those the run raises itself run the cleanup first.
#ifndef QUORVELIN_FATAL_SIGNALS_H_
#define QUORVELIN_FATAL_SIGNALS_H_

#include <signal.h>

/// Blocks every signal whose default action ends the process and that can
/// be caught, the real-time ones among them, but for XFSZ, which the output
/// reports as a failed write. Returns the signal mask from before, to
/// restore with sigprocmask.
sigset_t block_fatal_signals();

/// From now on each signal that the run raises itself, by a fault or an
/// abort, runs `cleanup` (which must be safe in a signal handler) and then
/// takes the action it had before: the process dies of it, as its parent
/// should see. The cleanup runs on a stack of its own, so a stack overflow
/// is cleaned up after too. Called once, with the fatal signals blocked
/// (block_fatal_signals).
void clean_up_on_fatal_signals(void (*cleanup)());

/// Sets the signal mask to `before` with the signals sent from outside
/// (by a user, a session, a timer or a limit) still blocked, as they stay
/// while the run's new file exists: one that comes meanwhile waits.
void hold_sent_signals(const sigset_t& before);

/// Where a signal sent from outside waits that `before` did not block and
/// whose action ends the process, runs the cleanup and lets that signal
/// alone through, so that the process dies of it; else returns.
void end_if_sent_signal_waits(const sigset_t& before);

#endif  // QUORVELIN_FATAL_SIGNALS_H_

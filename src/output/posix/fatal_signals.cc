#include "fatal_signals.h"

#include <cstddef>
#include <iterator>

#include "large_zeroed.h"

namespace {

/// Sent by a user, a session, a timer or a resource limit: held while a
/// new file exists.
constexpr int kSentSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
    SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

/// Raised by the processor or the C library when the program goes wrong:
/// caught, since a fault cannot wait (a blocked one kills at once), and
/// abort lets SIGABRT through itself.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

/// One more than the largest signal number the system has. SIGRTMAX may be
/// known only at run time; signals past this bound are left alone.
#ifdef NSIG
constexpr int kSignalSlots = NSIG;
#else
constexpr int kSignalSlots = 129;
#endif

/// Room for the handlers' own frames, whatever the run's stack has left: a
/// stack overflow is a fatal signal too. Static, since a run allocates
/// nothing of its own, and SIGSTKSZ need not be a constant.
alignas(16) QUORVELIN_LARGE_ZEROED char alternate_stack[64 * 1024];

void (*cleanup_action)() = nullptr;
/// What each crash signal did before, in kCrashSignals' order: the default
/// action, or a handler such as a sanitizer's that reports a crash.
struct sigaction earlier[std::size(kCrashSignals)];

/// Where the crash signal `signal` stands in kCrashSignals.
std::size_t crash_index(int signal) {
  std::size_t index = 0;
  while (index + 1 < std::size(kCrashSignals) && kCrashSignals[index] != signal) ++index;
  return index;
}

/// The signals whose default action ends the process and that can only be
/// sent: kSentSignals and every real-time signal. glibc keeps 32 and 33
/// for its threads and blocks neither (its SIGRTMIN lies above them), so
/// those two still leave the new file behind.
sigset_t sent_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSentSignals) sigaddset(&set, signal);
  const int last = SIGRTMAX < kSignalSlots ? SIGRTMAX : kSignalSlots - 1;
  for (int signal = SIGRTMIN; signal <= last; ++signal) sigaddset(&set, signal);
  return set;
}

/// Every signal that a new file must not be left by.
sigset_t fatal_signals() {
  sigset_t set = sent_signals();
  for (const int signal : kCrashSignals) sigaddset(&set, signal);
  return set;
}

/// Lets `signal` alone through and raises it, so that the process dies of
/// it now rather than of another one waiting. One pending ends the run as
/// soon as it is let through; the raise covers one already taken.
void die_of(int signal) {
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal);
}

void clean_up_and_die(int signal, siginfo_t* info, void*) {
  // Every other fatal signal, and this one again, waits meanwhile.
  cleanup_action();
  const struct sigaction& before = earlier[crash_index(signal)];
  sigaction(signal, &before, nullptr);
  // A fault of an instruction happens again when the handler returns, now
  // meeting the earlier handler, such as a sanitizer's, which sees the
  // fault itself. A breakpoint or a system call refused by seccomp does not
  // happen again, so with no such handler the signal is raised.
  const bool earlier_handler = (before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL;
  if (info != nullptr && info->si_code > 0 && earlier_handler) return;
  // Any other, one sent by a process among them, is raised anew.
  die_of(signal);
}

/// Has the handlers run on alternate_stack, unless a stack of that kind is
/// already set up, as a sanitizer's runtime does for its own reports.
void use_alternate_stack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours{};
  ours.ss_sp = alternate_stack;
  ours.ss_size = sizeof alternate_stack;
  sigaltstack(&ours, nullptr);
}

}  // namespace

sigset_t block_fatal_signals() {
  const sigset_t fatal = fatal_signals();
  sigset_t was;
  sigprocmask(SIG_BLOCK, &fatal, &was);
  return was;
}

void clean_up_on_fatal_signals(void (*cleanup)()) {
  cleanup_action = cleanup;
  use_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = clean_up_and_die;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  action.sa_mask = fatal_signals();
  for (const int signal : kCrashSignals) {
    // One call sets the handler and tells what was there. A signal ignored
    // at the start gets its SIG_IGN back: the fatal signals are blocked
    // meanwhile, so none can arrive and be handled in between, and one
    // already pending was to be ignored anyway. Refused for one signal,
    // the others are still installed.
    struct sigaction was;
    if (sigaction(signal, &action, &was) != 0) continue;
    if ((was.sa_flags & SA_SIGINFO) == 0 && was.sa_handler == SIG_IGN) {
      sigaction(signal, &was, nullptr);
      continue;
    }
    earlier[crash_index(signal)] = was;
  }
}

void hold_sent_signals(const sigset_t& before) {
  // sigorset would do this, but is glibc's own.
  sigset_t held = sent_signals();
  for (int signal = 1; signal < kSignalSlots; ++signal) {
    if (sigismember(&before, signal) == 1) sigaddset(&held, signal);
  }
  sigprocmask(SIG_SETMASK, &held, nullptr);
}

void end_if_sent_signal_waits(const sigset_t& before) {
  sigset_t waiting;
  if (sigpending(&waiting) != 0) return;
  const sigset_t sent = sent_signals();
  for (int signal = 1; signal < kSignalSlots; ++signal) {
    if (sigismember(&waiting, signal) != 1 || sigismember(&sent, signal) != 1 ||
        sigismember(&before, signal) == 1) {
      continue;
    }
    // Only its default action ends the run: ignored, it goes once let
    // through, and a handler (a sanitizer's) returns.
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) != 0 || (action.sa_flags & SA_SIGINFO) != 0 ||
        action.sa_handler != SIG_DFL) {
      continue;
    }
    cleanup_action();
    die_of(signal);
  }
}

#include "fatal_signals.h"

namespace {

/// Sent by a user, a session, a timer or a resource limit.
constexpr int kStopSignals[] = {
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

/// Raised by the processor or the C library when the program goes wrong.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

/// The largest signal number of both lists, plus one.
constexpr int kSignalSlots = 64;

void (*cleanup_action)() = nullptr;
/// What each signal did before: the default action, or a handler such as a
/// sanitizer's that reports a crash.
struct sigaction earlier[kSignalSlots];

bool is_crash_signal(int signal) {
  for (const int crash : kCrashSignals) {
    if (signal == crash) return true;
  }
  return false;
}

void clean_up_and_die(int signal, siginfo_t* info, void*) {
  cleanup_action();
  sigaction(signal, &earlier[signal], nullptr);
  // A fault of an instruction happens again when the handler returns, now
  // meeting the earlier action, which sees the fault itself. Any other
  // signal, a crash signal sent by a process among them, is raised anew.
  const bool fault = is_crash_signal(signal) && info != nullptr && info->si_code > 0;
  if (!fault) raise(signal);
}

sigset_t fatal_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  for (const int signal : kCrashSignals) sigaddset(&set, signal);
  return set;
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
  const sigset_t fatal = fatal_signals();
  const auto install = [&fatal](int signal) {
    if (signal >= kSignalSlots) return;
    struct sigaction action {};
    action.sa_sigaction = clean_up_and_die;
    // The other fatal signals wait until the handler is done; this one,
    // raised again inside it, ends the process at once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    action.sa_mask = fatal;
    sigdelset(&action.sa_mask, signal);
    if (sigaction(signal, &action, &earlier[signal]) != 0) return;
    if (earlier[signal].sa_handler == SIG_IGN) sigaction(signal, &earlier[signal], nullptr);
  };
  for (const int signal : kStopSignals) install(signal);
  for (const int signal : kCrashSignals) install(signal);
}

// Messages that a closed pipe on standard error cannot turn into an end by
// SIGPIPE: the message is lost, but the run still ends with its cleanup
// and its status. Below both the models and the output layer, which each
// report a failure this way.
#ifndef QUORVELIN_MODELS_CLOSED_PIPE_H_
#define QUORVELIN_MODELS_CLOSED_PIPE_H_

#include <signal.h>

/// Blocks SIGPIPE for the rest of the run, where the system has it
/// (Windows does not).
inline void block_closed_pipe_signal() {
#ifdef SIGPIPE
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe, nullptr);
#endif
}

#endif  // QUORVELIN_MODELS_CLOSED_PIPE_H_

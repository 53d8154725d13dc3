// A run of a test generator held in its table computation, its output open
// and its new file made, while a test acts on it: no tracer, no guess at
// which C library call comes last before the computation.
#ifndef QUORVELIN_TESTS_HELD_RUN_H_
#define QUORVELIN_TESTS_HELD_RUN_H_

#include <sys/types.h>

#include <string>

#include "program_runner.h"

/// `limits` with the environment that holds a run of QUORVELIN_WAITING_BIN
/// or QUORVELIN_FAILING_BIN in its computation.
Limits held_computing(Limits limits);

/// Waits until the test's child `pid`, started with held_computing, is held
/// in its computation; false if it ends first or takes too long.
bool wait_computing(pid_t pid);

/// Starts `program` on `path` in `dir`, held in its computation, and returns
/// once it is held there; the pid is -1 if it never got there.
Started start_computing(const fs::path& dir, const std::string& path, const Limits& limits = {},
                        const std::string& program = QUORVELIN_WAITING_BIN);

/// Lets a run held in its computation go on, with any signal sent to it
/// meanwhile.
void let_go(const Started& run);

#endif  // QUORVELIN_TESTS_HELD_RUN_H_

// The generator run under strace, which injects system-call errors and holds
// the run at a chosen call while a test acts on it.
#ifndef QUORVELIN_TESTS_TRACED_RUN_H_
#define QUORVELIN_TESTS_TRACED_RUN_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "program_runner.h"

/// Why strace cannot serve the tests here, or empty if it can.
std::string strace_unavailable();

/// A system call by strace's name and by its number, and the values its
/// second and third arguments must have (or -1 for any) to be the call
/// meant.
struct Syscall {
  const char* name;
  long number;
  long second_argument = -1;
  long third_argument = -1;
};

/// The call that writes the generated text.
extern const Syscall kWrite;
/// The close of the new file, after its text is written.
extern const Syscall kClose;
/// The call that forces the new file to the disk before its rename.
extern const Syscall kSync;
/// The call that puts the new file in place.
extern const Syscall kRename;
/// The call that removes the new file, as the cleanup after a signal does.
extern const Syscall kUnlink;

/// The argument vector that runs `program` on `path` in strace, with
/// `options` such as "-e", "inject=...". The program keeps the pid that
/// start_in returns, so a test can signal it.
std::vector<std::string> traced(const std::string& program,
                                const std::string& path,
                                const std::vector<std::string>& options);

/// `err`, a traced run's standard error, without the notes strace puts
/// before the program's own messages (where a -P path's link led).
std::string without_strace_notes(std::string err);

/// The system calls named in `calls` (strace's trace= list) that `program`
/// makes when run on `path` in `dir`, one a line, with descriptors shown as
/// the files they refer to.
std::string trace_of(const fs::path& dir, const std::string& program,
                     const std::string& path, const std::string& calls);

/// Which call of a kind call_number picks.
enum class Pick {
  kFirst,           ///< the first of the run
  kFirstOnNewFile,  ///< the first made on a hidden file, the run's new file
  /// The first after the dynamic loader's; those of a sanitizer's runtime
  /// may follow in varying number, so inject from there on ("when=N+").
  kFirstAfterLoading,
};

/// The number N for strace's when=N that picks `call` as `pick` says; found
/// by a run of `program` on out.c in a fresh directory below `scratch` that
/// `arrange` has set up as the real run's.
int call_number(const fs::path& scratch, const std::string& program,
                const Syscall& call, Pick pick,
                const std::function<void(const fs::path&)>& arrange);

/// How a run is held at a call until a test releases it.
enum class Hold {
  /// On entering the call, before it is made. Released, the run is left by
  /// strace, which injects nothing more into it.
  kBeforeTheCall,
  /// Stopped once the call is made, strace still tracing the run for the
  /// injections that follow.
  kAfterTheCall,
};

/// strace's inject= option that holds a run at the `when`th `call` as
/// `hold` says, until release.
std::string held_at(const Syscall& call, int when, Hold hold);

/// Waits until the test's child `pid` is held at `call` as `hold` says;
/// false if it does not get there within the time limit, or has ended.
bool wait_held_in(pid_t pid, const Syscall& call, Hold hold = Hold::kBeforeTheCall);

/// Whether `signal` waits to be delivered to the process `pid`, as one sent
/// to a held run does until it is released.
bool signal_waiting(pid_t pid, int signal);

/// Lets a run held as `hold` says go on at once, with any signal sent to it
/// while it was held; returns once strace has let it go.
void release(const Started& run, Hold hold = Hold::kBeforeTheCall);

/// Starts `program` on `path` in `dir` under strace, with the further
/// strace `options`, held on entering the `when`th `call` until release,
/// and returns once it is held there, so that a test can act meanwhile; the
/// pid is -1 if it never got there.
Started start_held_at(const fs::path& dir, const std::string& program,
                      const std::string& path, const Syscall& call, int when,
                      const std::vector<std::string>& options = {});

/// Starts strace on the test's child `pid`, to hold it on entering the
/// `when`th `call` it makes from then on until release, and returns once
/// strace traces it: strace's own run, to finish after the release, its pid
/// -1 if it could not attach.
Started attach_held_at(pid_t pid, const Syscall& call, int when);

#endif  // QUORVELIN_TESTS_TRACED_RUN_H_

// Between the output layer's portable core (output.cc) and the part for each
// system (posix/, windows/): the route table, the states of the one
// output, and what each system provides to find the target, make the new
// file and put it in place.
#ifndef QUORVELIN_SYSTEM_OUTPUT_H_
#define QUORVELIN_SYSTEM_OUTPUT_H_

#include <csignal>
#include <cstdio>

/// How the text reaches the output, decided once by open_output from what
/// the path names:
///
/// | the path names                               | route                  |
/// |----------------------------------------------|------------------------|
/// | a regular file, or nothing yet               | kReplace               |
/// | a regular file that may not be replaced: its | kInPlace               |
/// | directory refuses the new file or its rename |                        |
/// | for permission reasons, or the new file      |                        |
/// | could not take everything that guards it     |                        |
/// | (owner, group, ACL, attributes), or a file   |                        |
/// | that the system names itself (in /proc)      |                        |
/// | a pipe, FIFO, terminal, socket or device, or | kDirect                |
/// | one of the run's own descriptors             |                        |
/// | anything that stops the new file from being  | "can not open", before |
/// | made or set up (no space, no descriptor, an  | anything is computed   |
/// | I/O error), a file that a shell's `>` could  |                        |
/// | not open, or no file to write at all         |                        |
enum class Route {
  kUndecided,  ///< before open_output has decided
  kReplace,    ///< into a new file beside the target, renamed over it at the end
  kInPlace,    ///< over the regular file itself, cut to length once complete
  kDirect,     ///< into the pipe, device or descriptor, as a redirection would
};

/// What a system's find_target found at the output path, opened.
enum class Target {
  kNothing,      ///< no file by that name yet
  kRegularFile,  ///< a regular file, to be replaced where the system allows
  kFixedFile,    ///< a regular file that is never replaced, only written over
  kStream,       ///< a pipe, device or descriptor, to be written into
};

/// How preparing a new file to take a regular file's place ended.
enum class Setup {
  kDone,     ///< the new file has everything the target has
  kRefused,  ///< not allowed to (a directory's rule, an owner, an ACL)
  kFailed,   ///< any other failure, such as an I/O error or no space
};

/// The states of the run's one output. Each changes only through the
/// functions below, which check its rules in builds with assertions:
/// - `route` is decided once, before the computation, and never changes;
/// - `new_file_pending` is set when the run's new file has been made and
///   cleared when it is in place or removed; only kReplace has one, and
///   only while it is set may the file be removed;
/// - `cleanup_armed` is set, once, before the first new file is made, so
///   that any exit or fatal signal after that removes it;
/// - `replacing` is set for kReplace over an existing file, whose
///   attributes the new file takes again just before it is put in place.
struct OutputState {
  const char* path = nullptr;  ///< as given, for the messages
  Route route = Route::kUndecided;
  /// Read by the signal handlers.
  volatile std::sig_atomic_t new_file_pending = 0;
  bool cleanup_armed = false;
  bool replacing = false;
};

/// The run's output, shared by the core and the system's part.
extern OutputState output_state;

/// Records that the cleanup at exit and on fatal signals is in place.
void note_cleanup_armed();
/// Records that the run's new file exists; the cleanup must be armed.
void note_new_file_made();
/// Records that the run's new file is gone or in place; safe in a signal
/// handler.
void note_new_file_gone();

/// Reports a failure with `format` ("can not open `%s'\n" or
/// "can not write `%s'\n") and the path, and ends the run with status 1;
/// the new file, if any, is removed at exit.
[[noreturn]] void fail(const char* format);
/// fail() with "can not open".
[[noreturn]] void fail_open();

// What each system provides, in posix/ and windows/. Each that fails may
// end the run with fail_open() instead of returning.

/// Prepares the run for its output (say, file-size limits reported as a
/// failed write rather than ending the run).
void system_prepare_output();
/// Finds and opens what `path` names and says what it is; ends the run if
/// it cannot be written.
Target system_find_target(const char* path);
/// Makes the new file where `path`'s missing file is to appear. Returns
/// false if it could not be made.
bool system_make_new_file_for_missing_target();
/// Makes a new file beside the regular file found, with everything that
/// guards that file, or says why not.
Setup system_prepare_replacement();
/// The stream to write the text to: the new file's for kReplace, else the
/// target's.
std::FILE* system_open_stream();
/// Cuts the file written in place to the length written so far.
bool system_cut_to_length(std::FILE* stream);
/// Gives the file written in place, whose write or close failed, back the
/// times it had when it was opened, so that a build tool does not take it
/// for up to date. Where the system refuses (on POSIX, to a user who is not
/// the owner), they stay new.
void system_restore_times();
/// Gives the complete new file the target's attributes as they stand now.
bool system_take_target_attributes_again(std::FILE* stream);
/// Forces the complete new file's text and attributes to the disk, so that
/// its name never reaches the disk before them. A file system that cannot
/// force them out counts as done.
bool system_sync_new_file(std::FILE* stream);
/// Renames the new file over the target. Returns false if refused.
bool system_put_in_place();
/// Writes the message `format` with the path to standard error, so that a
/// closed pipe there cannot end the run.
void system_report(const char* format, const char* path);

#endif  // QUORVELIN_SYSTEM_OUTPUT_H_

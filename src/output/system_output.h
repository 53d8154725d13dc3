// Between the output layer's portable core (output.cc) and the part for each
// system (posix/, windows/): the route table, and what each system provides
// to find the target, make the new file and put it in place. Calls go one
// way, from the core down; only the core's cleanup is handed down, for the
// fatal signals to run.
#ifndef QUORVELIN_SYSTEM_OUTPUT_H_
#define QUORVELIN_SYSTEM_OUTPUT_H_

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
  kUnwritable,   ///< nothing a shell's `>` could open, or no file at all
};

/// How preparing a new file to take a regular file's place ended.
enum class Setup {
  kDone,     ///< the new file has everything the target has
  kRefused,  ///< not allowed to (a directory's rule, an owner, an ACL)
  kFailed,   ///< any other failure, such as an I/O error or no space
};

/// What a new file is made for.
enum class NewFile {
  kForMissingTarget,  ///< to appear where no file is yet
  kForReplacement,    ///< to be renamed over the regular file found
};

// What each system provides, in posix/ and windows/. Each call does the
// file work and says what it found; none reports, exits or touches the
// output's states, which output.cc alone keeps.

/// Makes the standard descriptors ready for the messages, before any is
/// written: on POSIX, opens /dev/null on any of the descriptors 0, 1 and 2
/// that is closed, and remembers which were; on Windows, has the standard
/// streams write their bytes as they are. Returns nullptr, or the name of
/// the file that could not be opened on one.
const char* system_keep_standard_descriptors_open();
/// Prepares the run for its output (say, file-size limits reported as a
/// failed write rather than ending the run).
void system_prepare_output();
/// Finds and opens what `path` names and says what it is.
Target system_find_target(const char* path);
/// Arranges, once, that an early end that the exit handlers do not see
/// still removes the new file: a fatal signal runs `cleanup` (safe in a
/// signal handler) first. Called with early ends held.
void system_arm_cleanup(void (*cleanup)());
/// Holds off whatever could end the run early (fatal signals, console
/// events) until system_release_early_ends, so that no new file exists
/// unrecorded.
void system_hold_early_ends();
/// Lets the early ends held by system_hold_early_ends through again.
void system_release_early_ends();
/// Whether the regular file found may be replaced, before any new file is
/// made: kRefused where a rule of its directory forbids it.
Setup system_check_replacement();
/// Creates the new file, of `kind`, beside the target; called with early
/// ends held.
Setup system_create_new_file(NewFile kind);
/// Gives the new file everything that guards the regular file found
/// (owner, group, permissions, ACL, attributes), or says why not.
Setup system_copy_attributes();
/// Removes the new file if its name still holds it, and lets go of it;
/// safe in a signal handler. False where the name may still hold it.
bool system_remove_new_file();
/// The stream to write the text to on `route`: the new file's for
/// kReplace, else the target's.
std::FILE* system_open_stream(Route route);
/// Reserves room on the disk for the text of the file written in place,
/// all of it still in `stream`, so that a full disk fails the run before
/// any old content is written over: where there is none, drops the text
/// and returns false. A file system that cannot reserve counts as done.
bool system_reserve_room(std::FILE* stream);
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

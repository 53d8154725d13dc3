// The output layer's portable core: the route decided from what the path
// names, the one output's states, the order of the finishing steps and the
// messages. Each system's part (posix/, windows/) does the file work.
#include "output.h"

#include <csignal>
#include <cstdlib>

#include "system_output.h"

// The checks of the output's states, in builds with assertions. A failed
// check traps, so that it is safe in a signal handler too.
#ifdef NDEBUG
#define QUORVELIN_OUTPUT_CHECK(condition) static_cast<void>(0)
#else
#define QUORVELIN_OUTPUT_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : __builtin_trap())
#endif

std::FILE* outFile = nullptr;

namespace {

/// The states of the run's one output. Each change goes through enter(),
/// which checks it against this diagram in builds with assertions:
///
///                new file made               set up: route kReplace
///   kLooking -----------------> kNewFile ------------------------> kReplacing
///    |    ^                       |                                or kNewName
///    |    +-----------------------+                                     |
///    |      set-up refused, the new file removed     put in place, or   |
///    |                                               removed at the end v
///    +------------------------> kInPlace, kDirect               kNewFileGone
///      route kInPlace or kDirect
///
/// The route is decided once, before the computation, and never changes.
/// Only kNewFile, kReplacing and kNewName have a new file, which the exit
/// and the fatal signals remove; the cleanup that does it is armed before
/// the first new file is made.
enum class OutputState {
  kLooking,      ///< the path is being looked at; no route, no new file
  kNewFile,      ///< the new file is made and being set up; no route yet
  kReplacing,    ///< kReplace over an existing file, taking its attributes again at the end
  kNewName,      ///< kReplace where no file was
  kInPlace,      ///< kInPlace
  kDirect,       ///< kDirect
  kNewFileGone,  ///< kReplace, the new file put in place or removed
};

/// The output's state, read by the signal handlers.
volatile std::sig_atomic_t output_state = static_cast<int>(OutputState::kLooking);
/// The path as given, for the messages.
const char* output_path = nullptr;
/// Whether the exit and the fatal signals remove the new file.
bool cleanup_armed = false;

OutputState state() { return static_cast<OutputState>(output_state); }

/// Whether the diagram above leads from `from` to `to`.
constexpr bool allowed(OutputState from, OutputState to) {
  using enum OutputState;
  switch (from) {
    case kLooking:
      return to == kNewFile || to == kInPlace || to == kDirect;
    case kNewFile:
      return to == kLooking || to == kReplacing || to == kNewName;
    case kReplacing:
    case kNewName:
      return to == kNewFileGone;
    case kInPlace:
    case kDirect:
    case kNewFileGone:
      return false;
  }
  return false;
}

/// Moves the output to the state `to`; safe in a signal handler.
void enter(OutputState to) {
  QUORVELIN_OUTPUT_CHECK(allowed(state(), to));
  output_state = static_cast<int>(to);
}

/// Whether the run's new file exists, to be removed on an early end.
bool new_file_pending() {
  const OutputState now = state();
  return now == OutputState::kNewFile || now == OutputState::kReplacing ||
         now == OutputState::kNewName;
}

/// The route that the output's state has decided on.
Route route() {
  switch (state()) {
    case OutputState::kReplacing:
    case OutputState::kNewName:
    case OutputState::kNewFileGone:
      return Route::kReplace;
    case OutputState::kInPlace:
      return Route::kInPlace;
    case OutputState::kDirect:
      return Route::kDirect;
    case OutputState::kLooking:
    case OutputState::kNewFile:
      break;
  }
  return Route::kUndecided;
}

/// Holds the whole generated file (6,370 bytes). No larger than that
/// needs: the zeroed data after it shares its last page.
char stream_buffer[kStreamBufferSize];

/// Reports a failure with `format` ("can not open `%s'\n" or
/// "can not write `%s'\n") and the path, and ends the run with status 1;
/// the new file, if any, is removed at exit.
[[noreturn]] void fail(const char* format) {
  system_report(format, output_path);
  std::exit(1);
}

/// fail() with "can not open".
[[noreturn]] void fail_open() { fail("can not open `%s'\n"); }

/// Removes the run's new file, if there is one; false where it may be
/// left. Safe in a signal handler.
bool remove_new_file() {
  if (!new_file_pending()) return true;
  // Left only once the file is gone, so that a signal arriving in between,
  // or the exit, still finds it to remove.
  if (!system_remove_new_file()) return false;
  enter(state() == OutputState::kNewFile ? OutputState::kLooking : OutputState::kNewFileGone);
  return true;
}

/// The cleanup at exit and on fatal signals.
void clean_up() { remove_new_file(); }

/// Has every exit and fatal signal from now on remove the new file.
void arm_cleanup() {
  QUORVELIN_OUTPUT_CHECK(!cleanup_armed);
  std::atexit(clean_up);
  system_arm_cleanup(clean_up);
  cleanup_armed = true;
}

/// Makes the run's new file, of `kind`, and records it before anything
/// could end the run with the file unrecorded.
Setup make_new_file(NewFile kind) {
  system_hold_early_ends();
  if (!cleanup_armed) arm_cleanup();
  const Setup made = system_create_new_file(kind);
  if (made == Setup::kDone) enter(OutputState::kNewFile);
  system_release_early_ends();
  return made;
}

/// Makes a new file to replace the regular file found, with everything
/// that guards that file, or says why not; a refused one is removed.
Setup prepare_replacement() {
  Setup setup = system_check_replacement();
  if (setup == Setup::kDone) setup = make_new_file(NewFile::kForReplacement);
  if (setup != Setup::kDone) return setup;
  setup = system_copy_attributes();
  // A new file that stays would be left beside the file written in place.
  if (setup == Setup::kRefused && !remove_new_file()) return Setup::kFailed;
  return setup;
}

}  // namespace

void keep_standard_descriptors_open() {
  const char* unopened = system_keep_standard_descriptors_open();
  if (unopened == nullptr) return;
  output_path = unopened;
  fail_open();
}

void open_output(const char* path) {
  output_path = path;
  system_prepare_output();
  switch (system_find_target(path)) {
    case Target::kUnwritable:
      fail_open();
    case Target::kNothing:
      // The file appears, complete, when the run ends.
      if (make_new_file(NewFile::kForMissingTarget) != Setup::kDone) fail_open();
      enter(OutputState::kNewName);
      break;
    case Target::kRegularFile:
      switch (prepare_replacement()) {
        case Setup::kDone:
          enter(OutputState::kReplacing);
          break;
        case Setup::kRefused:
          enter(OutputState::kInPlace);
          break;
        case Setup::kFailed:
          fail_open();
      }
      break;
    case Target::kFixedFile:
      enter(OutputState::kInPlace);
      break;
    case Target::kStream:
      enter(OutputState::kDirect);
      break;
  }
  outFile = system_open_stream(route());
  if (outFile == nullptr) fail_open();
  std::setvbuf(outFile, stream_buffer, _IOFBF, sizeof stream_buffer);
}

void finish_output() {
  const Route decided = route();
  QUORVELIN_OUTPUT_CHECK(decided != Route::kUndecided);
  // ferror covers every write so far; the flush and the close may fail too.
  bool ok = !std::ferror(outFile);
  // The whole text is still in the stream's buffer: room for it first, so
  // that no full disk tears a file written in place.
  if (ok && decided == Route::kInPlace) ok = system_reserve_room(outFile);
  ok = std::fflush(outFile) == 0 && ok;
  // The text went over the old content from its start. Only a complete
  // text is cut to length: a failed run leaves what lies beyond it.
  if (ok && decided == Route::kInPlace) ok = system_cut_to_length(outFile);
  // A chmod or an ACL set while the run computed must not be undone.
  if (ok && state() == OutputState::kReplacing) {
    ok = system_take_target_attributes_again(outFile);
  }
  // Once every change is made, so that a power cut after the rename leaves
  // the whole file under its name, never an empty one.
  if (ok && decided == Route::kReplace) ok = system_sync_new_file(outFile);
  ok = std::fclose(outFile) == 0 && ok;
  outFile = nullptr;
  // A torn file with a fresh time would look up to date to make.
  if (!ok && decided == Route::kInPlace) system_restore_times();
  if (ok && decided == Route::kReplace) {
    ok = system_put_in_place();
    if (ok) enter(OutputState::kNewFileGone);
  }
  // On failure the exit removes the new file; the target keeps what it held.
  if (!ok) fail("can not write `%s'\n");
}

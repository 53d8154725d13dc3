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

OutputState output_state;

/// Holds the whole generated file (about 6.4 kB), so that it reaches the
/// output in one write when the stream is flushed.
char stream_buffer[16384];

/// Records the route, decided once.
void decide(Route route) {
  QUORVELIN_OUTPUT_CHECK(output_state.route == Route::kUndecided);
  QUORVELIN_OUTPUT_CHECK((route == Route::kReplace) == (output_state.new_file_pending != 0));
  output_state.route = route;
}

/// Records that the run's new file exists; the cleanup must be armed.
void note_new_file_made() {
  QUORVELIN_OUTPUT_CHECK(output_state.cleanup_armed);
  QUORVELIN_OUTPUT_CHECK(output_state.route == Route::kUndecided);
  QUORVELIN_OUTPUT_CHECK(!output_state.new_file_pending);
  output_state.new_file_pending = 1;
}

/// Records that the run's new file is gone or in place; safe in a signal
/// handler.
void note_new_file_gone() { output_state.new_file_pending = 0; }

/// Reports a failure with `format` ("can not open `%s'\n" or
/// "can not write `%s'\n") and the path, and ends the run with status 1;
/// the new file, if any, is removed at exit.
[[noreturn]] void fail(const char* format) {
  system_report(format, output_state.path);
  std::exit(1);
}

/// fail() with "can not open".
[[noreturn]] void fail_open() { fail("can not open `%s'\n"); }

/// Removes the run's new file, if there is one; false where it may be
/// left. Safe in a signal handler.
bool remove_new_file() {
  if (!output_state.new_file_pending) return true;
  // Cleared only once the file is gone, so that a signal arriving in
  // between, or the exit, still finds it to remove.
  if (!system_remove_new_file()) return false;
  note_new_file_gone();
  return true;
}

/// The cleanup at exit and on fatal signals.
void clean_up() { remove_new_file(); }

/// Has every exit and fatal signal from now on remove the new file.
void arm_cleanup() {
  QUORVELIN_OUTPUT_CHECK(!output_state.cleanup_armed);
  std::atexit(clean_up);
  system_arm_cleanup(clean_up);
  output_state.cleanup_armed = true;
}

/// Makes the run's new file, of `kind`, and records it before anything
/// could end the run with the file unrecorded.
Setup make_new_file(NewFile kind) {
  system_hold_early_ends();
  if (!output_state.cleanup_armed) arm_cleanup();
  const Setup made = system_create_new_file(kind);
  if (made == Setup::kDone) note_new_file_made();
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
  output_state.path = unopened;
  fail_open();
}

void open_output(const char* path) {
  output_state.path = path;
  system_prepare_output();
  switch (system_find_target(path)) {
    case Target::kUnwritable:
      fail_open();
    case Target::kNothing:
      // The file appears, complete, when the run ends.
      if (make_new_file(NewFile::kForMissingTarget) != Setup::kDone) fail_open();
      decide(Route::kReplace);
      break;
    case Target::kRegularFile:
      switch (prepare_replacement()) {
        case Setup::kDone:
          output_state.replacing = true;
          decide(Route::kReplace);
          break;
        case Setup::kRefused:
          decide(Route::kInPlace);
          break;
        case Setup::kFailed:
          fail_open();
      }
      break;
    case Target::kFixedFile:
      decide(Route::kInPlace);
      break;
    case Target::kStream:
      decide(Route::kDirect);
      break;
  }
  outFile = system_open_stream(output_state.route);
  if (outFile == nullptr) fail_open();
  std::setvbuf(outFile, stream_buffer, _IOFBF, sizeof stream_buffer);
}

void finish_output() {
  QUORVELIN_OUTPUT_CHECK(output_state.route != Route::kUndecided);
  // ferror covers every write so far; the flush and the close may fail too.
  bool ok = !std::ferror(outFile);
  // The whole text is still in the stream's buffer: room for it first, so
  // that no full disk tears a file written in place.
  if (ok && output_state.route == Route::kInPlace) ok = system_reserve_room(outFile);
  ok = std::fflush(outFile) == 0 && ok;
  // The text went over the old content from its start. Only a complete
  // text is cut to length: a failed run leaves what lies beyond it.
  if (ok && output_state.route == Route::kInPlace) ok = system_cut_to_length(outFile);
  // A chmod or an ACL set while the run computed must not be undone.
  if (ok && output_state.replacing) ok = system_take_target_attributes_again(outFile);
  // Once every change is made, so that a power cut after the rename leaves
  // the whole file under its name, never an empty one.
  if (ok && output_state.route == Route::kReplace) ok = system_sync_new_file(outFile);
  ok = std::fclose(outFile) == 0 && ok;
  outFile = nullptr;
  // A torn file with a fresh time would look up to date to make.
  if (!ok && output_state.route == Route::kInPlace) system_restore_times();
  if (ok && output_state.route == Route::kReplace) {
    ok = system_put_in_place();
    if (ok) note_new_file_gone();
  }
  // On failure the exit removes the new file; the target keeps what it held.
  if (!ok) fail("can not write `%s'\n");
}

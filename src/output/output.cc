// The output layer's portable core: the route decided from what the path
// names, the one output's states, the order of the finishing steps and the
// messages. Each system's part (posix/, windows/) does the file work.
#include "output.h"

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
OutputState output_state;

namespace {

/// Holds the whole generated file (about 6.4 kB), so that it reaches the
/// output in one write when the stream is flushed.
char stream_buffer[16384];

/// Records the route, decided once.
void decide(Route route) {
  QUORVELIN_OUTPUT_CHECK(output_state.route == Route::kUndecided);
  QUORVELIN_OUTPUT_CHECK((route == Route::kReplace) == (output_state.new_file_pending != 0));
  output_state.route = route;
}

}  // namespace

void note_cleanup_armed() {
  QUORVELIN_OUTPUT_CHECK(!output_state.cleanup_armed);
  output_state.cleanup_armed = true;
}

void note_new_file_made() {
  QUORVELIN_OUTPUT_CHECK(output_state.cleanup_armed);
  QUORVELIN_OUTPUT_CHECK(output_state.route == Route::kUndecided);
  QUORVELIN_OUTPUT_CHECK(!output_state.new_file_pending);
  output_state.new_file_pending = 1;
}

void note_new_file_gone() { output_state.new_file_pending = 0; }

void fail(const char* format) {
  system_report(format, output_state.path);
  std::exit(1);
}

void fail_open() { fail("can not open `%s'\n"); }

void open_output(const char* path) {
  output_state.path = path;
  system_prepare_output();
  switch (system_find_target(path)) {
    case Target::kNothing:
      // The file appears, complete, when the run ends.
      if (!system_make_new_file_for_missing_target()) fail_open();
      decide(Route::kReplace);
      break;
    case Target::kRegularFile:
      switch (system_prepare_replacement()) {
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
  outFile = system_open_stream();
  if (outFile == nullptr) fail_open();
  std::setvbuf(outFile, stream_buffer, _IOFBF, sizeof stream_buffer);
}

void finish_output() {
  QUORVELIN_OUTPUT_CHECK(output_state.route != Route::kUndecided);
  // ferror covers every write so far; the flush and the close may fail too.
  bool ok = !std::ferror(outFile);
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

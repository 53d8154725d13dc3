/*
 * Replaces the system_ functions with scripted ones: each call writes a word to fake_log_fd, and
 * those that return a result take it from fake_script, so the log shows the order of calls and
 * their outcomes. The descriptor must be set before the first call, since a failed log write ends
 * the process with status 99. Arming stores a cleanup that the release of early ends may run.
 */
#include "fake_system.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

FakeScript fake_script;
int fake_log_fd = -1;
void (*fake_signal_cleanup)() = nullptr;

namespace {

/// Logs `word`, and `detail` after a colon if given.
void log_call(const char* word, const char* detail = nullptr) {
  char entry[256];
  // The trailing space separates entries: a refused check logs "check:refused ", a successful one
  // "check ".
  const int length = std::snprintf(entry, sizeof entry, "%s%s%s ", word, detail ? ":" : "",
                                   detail ? detail : "");
  // Unbuffered write keeps the entries logged so far even when the process leaves through _exit,
  // which flushes no stdio streams.
  if (length > 0 && write(fake_log_fd, entry, static_cast<std::size_t>(length)) < 0) _exit(99);
}

const char* name_of(Route route) {
  switch (route) {
    case Route::kReplace: return "replace";
    case Route::kInPlace: return "in-place";
    case Route::kDirect: return "direct";
    case Route::kUndecided: break;
  }
  return "undecided";
}

/// The answer `ok` as a result that the log shows failed.
bool answer(const char* word, bool ok) {
  log_call(word, ok ? nullptr : "fails");
  return ok;
}

Setup answer(const char* word, Setup setup) {
  log_call(word, setup == Setup::kDone ? nullptr : setup == Setup::kRefused ? "refused" : "fails");
  return setup;
}

}  // namespace

const char* system_keep_standard_descriptors_open() {
  log_call("descriptors");
  return fake_script.unopened_standard_descriptor;
}

void system_prepare_output() { log_call("prepare"); }

Target system_find_target(const char* path) {
  log_call("find", path);
  return fake_script.target;
}

void system_arm_cleanup(void (*cleanup)()) {
  log_call("arm");
  fake_signal_cleanup = cleanup;
}

void system_hold_early_ends() { log_call("hold"); }

void system_release_early_ends() {
  log_call("release");
  // Plays a signal that arrived while ends were held: the cleanup's own calls are logged after
  // "release", and control never returns to the caller. Without an armed cleanup the scripted
  // signal has no effect.
  if (fake_script.signal_at_release && fake_signal_cleanup != nullptr) {
    fake_signal_cleanup();
    _exit(kDiedOfSignal);
  }
}

Setup system_check_replacement() { return answer("check", fake_script.check); }

Setup system_create_new_file(NewFile kind) {
  return answer(kind == NewFile::kForMissingTarget ? "create-for-missing" : "create-for-replacement",
                fake_script.create);
}

Setup system_copy_attributes() { return answer("copy", fake_script.copy); }

bool system_remove_new_file() { return answer("remove", fake_script.remove); }

std::FILE* system_open_stream(Route route) {
  log_call("stream", name_of(route));
  if (!fake_script.stream_opens) return nullptr;
  // /dev/full opens normally but fails writes with ENOSPC, which stdio buffering may delay until a
  // flush or close.
  return std::fopen(fake_script.writes_fail ? "/dev/full" : "/dev/null", "w");
}

bool system_reserve_room(std::FILE*) { return answer("reserve", fake_script.reserve); }

bool system_cut_to_length(std::FILE*) { return answer("cut", fake_script.cut); }

void system_restore_times() { log_call("restore-times"); }

bool system_take_target_attributes_again(std::FILE*) {
  return answer("take-again", fake_script.take_again);
}

bool system_sync_new_file(std::FILE*) { return answer("sync", fake_script.sync); }

bool system_put_in_place() { return answer("put-in-place", fake_script.put_in_place); }

void system_report(const char* format, const char* path) {
  char message[256];
  std::snprintf(message, sizeof message, format, path);
  // Keeps the message's first line only; without a newline this just rewrites the terminator.
  message[std::strcspn(message, "\n")] = '\0';
  log_call("report", message);
}

// The programs that the Windows tests run, and the text they expect, shared
// by the tests of the routes and of the console.
#ifndef QUORVELIN_WINDOWS_PROGRAMS_H_
#define QUORVELIN_WINDOWS_PROGRAMS_H_

#include <string>

#include "windows_runner.h"

/// A path of the build as Windows spells it.
inline std::wstring windows_path(const char* path) {
  std::wstring text = wide(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  return text;
}

/// The program, the generators that fail, crash and wait, and the console
/// host, as Windows spells their paths.
inline const std::wstring kProgram = windows_path(QUORVELIN_BIN);
inline const std::wstring kFailingProgram = windows_path(QUORVELIN_FAILING_BIN);
inline const std::wstring kCrashingProgram = windows_path(QUORVELIN_CRASHING_BIN);
inline const std::wstring kWaitingProgram = windows_path(QUORVELIN_WAITING_BIN);
inline const std::wstring kConsoleHost = windows_path(QUORVELIN_CONSOLE_HOST_BIN);

/// The generated file's pinned bytes.
inline std::string expected_text() {
  static const std::string text = file_bytes(windows_path(QUORVELIN_EXPECTED_FILE));
  return text;
}

/// What a target holds before a run.
inline const std::string kOld = "old content\n";

#endif  // QUORVELIN_WINDOWS_PROGRAMS_H_

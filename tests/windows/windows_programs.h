#ifndef QUORVELIN_WINDOWS_PROGRAMS_H_
#define QUORVELIN_WINDOWS_PROGRAMS_H_

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "windows_runner.h"

namespace {

/// A path of the build as Windows spells it.
std::wstring windows_path(const char* path) {
  std::wstring text = wide(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  return text;
}

const std::wstring kProgram = windows_path(QUORVELIN_BIN);
const std::wstring kFailingProgram = windows_path(QUORVELIN_FAILING_BIN);
const std::wstring kCrashingProgram = windows_path(QUORVELIN_CRASHING_BIN);
const std::wstring kWaitingProgram = windows_path(QUORVELIN_WAITING_BIN);
const std::wstring kConsoleHost = windows_path(QUORVELIN_CONSOLE_HOST_BIN);

/// The generated file's pinned bytes.
std::string expected_text() {
  static const std::string text = file_bytes(windows_path(QUORVELIN_EXPECTED_FILE));
  return text;
}

const std::string kOld = "old content\n";

}  // namespace

#endif  // QUORVELIN_WINDOWS_PROGRAMS_H_

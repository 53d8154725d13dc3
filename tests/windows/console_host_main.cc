// Runs a program in this process's console, as a user's console runs it,
// and says how it went:
//
//   console_host EVENT PROGRAM [ARGUMENT...]
//
// The host is started with a console that has no window, and its standard
// output a pipe. PROGRAM gets the console as its standard input, output and
// error. EVENT is "none", or "ctrl-c" or "ctrl-break" to send that event to
// the console once the program computes, its output open (the waiting test
// program tells through a ComputingEvent). The host then prints the program's
// exit status in hex on one line, and after it the console's lines as
// UTF-8, up to the last that shows anything, each without the spaces that
// fill it to the console's width.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "windows_runner.h"

namespace {

/// The host outlives the event it sends.
BOOL WINAPI ignore_event(DWORD) { return TRUE; }

/// `text` as UTF-8.
std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: console_host EVENT PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const std::wstring event = argv[1];
  std::wstring command = command_line(std::vector<std::wstring>(argv + 2, argv + argc));

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                    nullptr);
  const HANDLE keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                      0, nullptr);
  DWORD mode;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) {
    std::fputs("console_host: no console\n", stderr);
    return 2;
  }
  // The code page of a console on a US system, in which UTF-8 bytes
  // show as other letters: a path outside ASCII shows right only if
  // written to the console as UTF-16.
  SetConsoleOutputCP(437);
  // The program takes Ctrl-C as a user's program would, whatever the host
  // was started with.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(ignore_event, TRUE);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = keyboard;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  PROCESS_INFORMATION process = {};
  const ComputingEvent computing;
  // Ctrl-Break goes to the program's own process group; a new group would
  // have it ignore Ctrl-C.
  const DWORD group = event == L"ctrl-break" ? CREATE_NEW_PROCESS_GROUP : 0;
  if (!start_process(argv[2], command.data(), group, nullptr, &startup, &process)) {
    std::fprintf(stderr, "console_host: could not start the program (error %lu)\n",
                 GetLastError());
    return 2;
  }
  if (event != L"none") {
    while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT && !computing.set()) {
    }
    // Sent only while the program runs.
    const bool running = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    if (running && event == L"ctrl-c") GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    if (running && event == L"ctrl-break") {
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);

  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(screen, &info);
  std::string shown;
  std::size_t shown_length = 0;  // up to the last line that is not empty
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                COORD{0, row}, &read);
    line.resize(read);
    line.erase(line.find_last_not_of(L' ') + 1);
    shown += utf8(line) + "\n";
    if (!line.empty()) shown_length = shown.size();
  }
  shown.resize(shown_length);
  _setmode(_fileno(stdout), _O_BINARY);
  std::printf("%lX\n%s", status, shown.c_str());
  return 0;
}

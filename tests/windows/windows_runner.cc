/*
 * Starts a test program as a child process, catches what it writes and how it ended, and provides
 * the scratch directories, files and event that such tests need. The public run functions share
 * one helper, which quotes the words into a command line, starts the process, may end it early,
 * and then drains both pipes before reading the status. A ComputingEvent passes its name through
 * this process's environment, so it must be constructed before the child that should set it is
 * started.
 */
#include "windows_runner.h"

#include <algorithm>
#include <thread>

namespace {

/// Reads everything from `pipe` until its writers are gone.
std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  // A pipe ends with a failed read once its last write handle closes, a file with a successful
  // read of 0 bytes; the loop stops on either.
  DWORD got;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

/// A pipe whose write end the child inherits.
void make_pipe(HANDLE* read, HANDLE* write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  CreatePipe(read, write, &inherit, 0);
  // Both ends were created inheritable, so the read end is taken back.
  SetHandleInformation(*read, HANDLE_FLAG_INHERIT, 0);
}

/// Removes `path` and everything beneath it.
void remove_tree(const std::wstring& path) {
  for (const std::wstring& name : names_in(path)) {
    std::wstring full = path;
    full += L"\\";
    full += name;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    // DeleteFileW refuses a read-only file, which tests do leave here.
    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      remove_tree(full);
    } else {
      DeleteFileW(full.c_str());
    }
  }
  RemoveDirectoryW(path.c_str());
}

/// Runs `program` as run_windows_program does, with `given_output` as its
/// standard output where it is not null, and `creation` among the flags it
/// is made with.
WindowsRun run(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const std::wstring& directory, const std::function<bool()>& stop_when,
               HANDLE given_output, DWORD creation = 0);

}  // namespace

WindowsRun run_windows_program(const std::wstring& program, const std::vector<std::wstring>& arguments,
                               const std::wstring& directory,
                               const std::function<bool()>& stop_when) {
  return run(program, arguments, directory, stop_when, nullptr);
}

WindowsRun run_with_output(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::wstring& directory, HANDLE output) {
  // The null condition becomes an empty function, so the run is not stopped early. The caller
  // still owns `output`, and the result's own output stays empty.
  return run(program, arguments, directory, nullptr, output);
}

WindowsRun run_in_own_console(const std::wstring& program,
                              const std::vector<std::wstring>& arguments,
                              const std::wstring& directory) {
  return run(program, arguments, directory, nullptr, nullptr, CREATE_NO_WINDOW);
}

namespace {

WindowsRun run(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const std::wstring& directory, const std::function<bool()>& stop_when,
               HANDLE given_output, DWORD creation) {
  std::vector<std::wstring> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Not const, because CreateProcessW may write into the command buffer.
  std::wstring command = command_line(words);
  HANDLE error_read, error_write, output_read, output_write;
  make_pipe(&error_read, &error_write);
  make_pipe(&output_read, &output_write);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = given_output != nullptr ? given_output : output_write;
  startup.hStdError = error_write;
  PROCESS_INFORMATION process = {};
  WindowsRun run;
  // A crash ends the program at once, with no dialog or debugger to wait
  // for; the child takes this error mode.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (!start_process(program.c_str(), command.data(), creation, directory.c_str(), &startup,
                     &process)) {
    run.status = ~0u;
    run.errors = "could not start the program";
  }
  // The child has its own copies by now. While these stay open the pipes keep a writer, and drain
  // would never return.
  CloseHandle(error_write);
  CloseHandle(output_write);
  if (process.hProcess != nullptr) {
    if (stop_when) {
      while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
        if (stop_when()) {
          // 99 becomes the exit status. If the child ended by itself just before, the call fails
          // and `stopped` stays false.
          run.stopped = TerminateProcess(process.hProcess, 99) != 0;
          break;
        }
      }
    }
    // Both at once: a child that fills one pipe waits until it is read.
    std::thread output_reader([&run, output_read] { run.output = drain(output_read); });
    run.errors = drain(error_read);
    output_reader.join();
    // The pipes can close shortly before the process has ended, and until then its exit code reads
    // as still active.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(error_read);
  CloseHandle(output_read);
  return run;
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // Process 1234 at tick 56789 starts at 1234789. A name already taken makes CreateDirectoryW fail
  // and the next number is tried, so the directory starts out empty.
  for (unsigned n = GetCurrentProcessId() * 1000u + GetTickCount() % 1000u;; ++n) {
    path_ = std::wstring(temp) + L"quorvelin-test-" + std::to_wstring(n);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

ScratchDirectory::~ScratchDirectory() { remove_tree(path_); }

ComputingEvent::ComputingEvent() {
  static unsigned count = 0;
  const std::wstring name = L"Local\\quorvelin-computing-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++count);
  // Manual reset and initially unset: once the child sets it, every later poll sees it set.
  event_ = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  SetEnvironmentVariableW(L"QUORVELIN_COMPUTING_EVENT", name.c_str());
}

ComputingEvent::~ComputingEvent() {
  // Removes the variable, so later children find no event name.
  SetEnvironmentVariableW(L"QUORVELIN_COMPUTING_EVENT", nullptr);
  CloseHandle(event_);
}

std::vector<std::wstring> names_in(const std::wstring& directory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  // A directory that cannot be searched gives the same empty list as an empty one.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The search order depends on the file system; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string file_bytes(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes = drain(file);
  CloseHandle(file);
  return bytes;
}

void write_file(const std::wstring& path, const std::string& bytes) {
  // CREATE_NEW fails on an existing file, so `path` must be free.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring wide(const std::string& text) {
  // This first call just counts UTF-16 units: the four bytes of U+1F600 give 2.
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
  std::wstring result(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), units);
  return result;
}

namespace {

/// `argument` quoted as the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
  // Quoting even plain words keeps an empty argument as a word of its own.
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows their meaning. Before a quote they
    // are doubled and one more escapes it, so 1 becomes 3; before anything else they stay as they
    // are.
    text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, L'\\');
  return text + L"\"";
}

}  // namespace

std::wstring command_line(const std::vector<std::wstring>& words) {
  std::wstring command;
  for (const std::wstring& word : words) command += (command.empty() ? L"" : L" ") + quoted(word);
  return command;
}

BOOL start_process(const wchar_t* program, wchar_t* command, DWORD creation,
                   const wchar_t* directory, STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
  for (int attempt = 0;; ++attempt) {
    // TRUE lets the child inherit the pipe handles, and the null environment gives it this
    // process's current one, with the event's name.
    if (CreateProcessW(program, command, nullptr, nullptr, TRUE, creation, nullptr, directory,
                       startup, process)) {
      return TRUE;
    }
    // Only this error is retried, for at most five attempts with 100 ms between them. Nothing runs
    // between the failure and the return, so the caller can still read GetLastError.
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 4) return FALSE;
    Sleep(100);
  }
}

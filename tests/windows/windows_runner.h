// Runs the Windows program and its test variants, and looks at the files
// they leave: what the route tests on Windows share.
#ifndef QUORVELIN_WINDOWS_RUNNER_H_
#define QUORVELIN_WINDOWS_RUNNER_H_

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

/// How a run ended.
struct WindowsRun {
  DWORD status = 0;     ///< the process's exit code
  std::string errors;   ///< what it wrote to standard error, byte for byte
  std::string output;   ///< what it wrote to standard output
  bool stopped = false; ///< whether it was ended by TerminateProcess
};

/// Runs `program` with `arguments` in the directory `directory`; if
/// `stop_when` is given, ends it with TerminateProcess once that returns
/// true (asked every 10 ms) unless it ended before.
WindowsRun run_windows_program(const std::wstring& program, const std::vector<std::wstring>& arguments,
                               const std::wstring& directory,
                               const std::function<bool()>& stop_when = nullptr);

/// Runs `program` with `arguments` in `directory`, its standard output
/// the inheritable handle `output`.
WindowsRun run_with_output(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::wstring& directory, HANDLE output);

/// Runs `program` with `arguments` in `directory`, in a console of its own
/// that has no window.
WindowsRun run_in_own_console(const std::wstring& program,
                              const std::vector<std::wstring>& arguments,
                              const std::wstring& directory);

/// A new empty directory of the test's own under the system's temporary
/// directory, removed with its files by the destructor.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  /// The directory's full path, without a final backslash.
  const std::wstring& path() const { return path_; }
  /// `name` in the directory.
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

/// An event that the waiting test program sets once it computes, its
/// output open: named to the programs started while it lives through the
/// environment variable QUORVELIN_COMPUTING_EVENT.
class ComputingEvent {
 public:
  ComputingEvent();
  ~ComputingEvent();
  ComputingEvent(const ComputingEvent&) = delete;
  ComputingEvent& operator=(const ComputingEvent&) = delete;
  /// Whether a program has set it.
  bool set() const { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE event_;
};

/// The names in `directory`, sorted, without "." and "..".
std::vector<std::wstring> names_in(const std::wstring& directory);

/// The bytes of the file at `path`, or "<missing>".
std::string file_bytes(const std::wstring& path);

/// Writes `bytes` to a new file at `path`.
void write_file(const std::wstring& path, const std::string& bytes);

/// The wide form of the UTF-8 `text`.
std::wstring wide(const std::string& text);

/// The command line of `words` (a program and its arguments), each quoted
/// as the C runtime splits a command line.
std::wstring command_line(const std::vector<std::wstring>& words);

/// CreateProcessW with its arguments, tried again where Wine under load
/// fails a start with ERROR_INTERNAL_ERROR, as it now and then does.
BOOL start_process(const wchar_t* program, wchar_t* command, DWORD creation,
                   const wchar_t* directory, STARTUPINFOW* startup, PROCESS_INFORMATION* process);

#endif  // QUORVELIN_WINDOWS_RUNNER_H_

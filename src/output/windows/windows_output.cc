// The Windows part of the output layer. Paths arrive as WTF-8 and are used
// through the wide API in their full \\?\ form. The new file is marked for
// deletion from the moment it exists, so that the system removes it on any
// end of the run, a crash or TerminateProcess included; the mark is taken
// away only for the rename over the target, under a lock that the console's
// control handler takes too.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "system_output.h"
#include "windows_new_file.h"
#include "windows_paths.h"
#include "wtf8.h"

namespace {

/// What this part holds about the output besides its states.
struct WindowsOutput {
  /// The target's full path (\\?\ form, through any links for an existing
  /// file), and the new file's beside it.
  wchar_t target[kPathUnits] = {};
  wchar_t hidden[kPathUnits] = {};
  /// The target, opened; the new file, marked for deletion.
  HANDLE target_handle = INVALID_HANDLE_VALUE;
  HANDLE new_handle = INVALID_HANDLE_VALUE;
  /// The target's times when it was opened, which a failed write in place
  /// puts back; unknown where the handle may not read them.
  bool times_known = false;
  FILETIME accessed = {};
  FILETIME written = {};
  /// Held while the new file may exist without its deletion mark: from
  /// before its creation until it is marked and recorded, and for its
  /// rename.
  SRWLOCK unmarked_lock = SRWLOCK_INIT;
};

WindowsOutput windows;

/// The rename of Windows 10 that takes flags (FILE_INFO_BY_HANDLE_CLASS 22,
/// which MinGW's headers name only for some targets). Its structure is
/// FILE_RENAME_INFO with a DWORD of flags where ReplaceIfExists is.
const FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

/// Ends the run as an interrupted program ends, but never while the new
/// file lacks its deletion mark, which removes it otherwise.
BOOL WINAPI on_console_event(DWORD event) {
  // A user's logging off reaches only the programs of services, such as a
  // build agent, whose runs go on; the system ends a user's own programs.
  if (event == CTRL_LOGOFF_EVENT) return TRUE;
  // The handler runs on a thread of its own while the run goes on, so it
  // ends the process at once: the C library's exit would flush and take
  // the locks of streams the run may hold.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    AcquireSRWLockExclusive(&windows.unmarked_lock);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  }
  return FALSE;
}

/// The run's standard output or error handle if it writes to the same
/// disk file as `handle`, which a redirection opened for it; else
/// INVALID_HANDLE_VALUE.
HANDLE standard_handle_for(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION file;
  if (!GetFileInformationByHandle(handle, &file)) return INVALID_HANDLE_VALUE;
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE standard = GetStdHandle(which);
    BY_HANDLE_FILE_INFORMATION info;
    if (standard != nullptr && standard != INVALID_HANDLE_VALUE &&
        GetFileType(standard) == FILE_TYPE_DISK && GetFileInformationByHandle(standard, &info) &&
        info.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
        info.nFileIndexHigh == file.nFileIndexHigh && info.nFileIndexLow == file.nFileIndexLow) {
      return standard;
    }
  }
  return INVALID_HANDLE_VALUE;
}

/// Opens what `path` names for writing. Writing includes reading the
/// access list, which is compared with the new file's, but not reading the
/// attributes, which the file's identity and the copy to the new file need:
/// a device or a file that does not grant that is opened for writing alone.
/// INVALID_HANDLE_VALUE where it cannot be opened, GetLastError set.
HANDLE open_for_writing(const wchar_t* path) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (DWORD access : {DWORD{GENERIC_WRITE | FILE_READ_ATTRIBUTES}, DWORD{GENERIC_WRITE}}) {
    handle = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    const DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_PARAMETER)) {
      break;
    }
  }
  return handle;
}

/// What the target is where open_for_writing failed, its attributes as
/// `attributes` shows them: nothing there yet, in a directory that exists,
/// or nothing that may be written. A link that leads nowhere (which shows
/// attributes of its own) is not replaced by a file, nor is a new stream of
/// a file made, whose new file would be a stream of a new file.
Target nothing_there(DWORD attributes) {
  if (GetLastError() != ERROR_FILE_NOT_FOUND || attributes != INVALID_FILE_ATTRIBUTES ||
      names_stream(windows.target)) {
    return Target::kUnwritable;
  }
  return Target::kNothing;
}

/// Writes through the run's own handle `standard`, at its position, in
/// place of the target's, which is closed. A handle that may not write is
/// refused now rather than after the computation: a write of nothing asks
/// the system.
Target take_standard_handle(HANDLE standard) {
  CloseHandle(windows.target_handle);
  DWORD written;
  if (!DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &windows.target_handle,
                       0, FALSE, DUPLICATE_SAME_ACCESS) ||
      !WriteFile(windows.target_handle, "", 0, &written, nullptr)) {
    return Target::kUnwritable;
  }
  return Target::kStream;
}

/// A stream over `handle`, written in binary: the text's bytes as they are.
std::FILE* stream_over(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  return _fdopen(fd, "wb");
}

}  // namespace

const char* system_keep_standard_descriptors_open() {
  // Messages keep their bytes: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return nullptr;
}

void system_prepare_output() {}

Target system_find_target(const char* path) {
  if (!full_path(path, windows.target)) return Target::kUnwritable;
  // The file's read-only attribute is checked here, since not every
  // system that runs this program refuses the open for it.
  const DWORD attributes = GetFileAttributesW(windows.target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Target::kUnwritable;
  }
  const HANDLE handle = open_for_writing(windows.target);
  if (handle == INVALID_HANDLE_VALUE) return nothing_there(attributes);
  windows.target_handle = handle;
  if (GetFileType(handle) != FILE_TYPE_DISK) return Target::kStream;
  windows.times_known = GetFileTime(handle, nullptr, &windows.accessed, &windows.written) != 0;
  const HANDLE standard = standard_handle_for(handle);
  if (standard != INVALID_HANDLE_VALUE) return take_standard_handle(standard);
  // The file the path leads to through any links is the one replaced;
  // where that cannot be told, or the path as typed or as it ends names a
  // stream of a file, it is written in place.
  static wchar_t final_path[kPathUnits];
  const DWORD length = GetFinalPathNameByHandleW(handle, final_path, kPathUnits,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (names_stream(windows.target) || length == 0 || length >= kPathUnits ||
      names_stream(final_path)) {
    return Target::kFixedFile;
  }
  wcscpy(windows.target, final_path);
  return Target::kRegularFile;
}

void system_arm_cleanup(void (*)()) {
  // The deletion mark removes the new file on any end; a console event
  // waits only for the mark.
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void system_hold_early_ends() { AcquireSRWLockExclusive(&windows.unmarked_lock); }

void system_release_early_ends() { ReleaseSRWLockExclusive(&windows.unmarked_lock); }

Setup system_check_replacement() { return Setup::kDone; }

Setup system_create_new_file(NewFile) {
  windows.new_handle = create_marked_file(windows.target, windows.hidden);
  if (windows.new_handle != INVALID_HANDLE_VALUE) return Setup::kDone;
  return refused(GetLastError()) ? Setup::kRefused : Setup::kFailed;
}

Setup system_copy_attributes() { return copy_attributes(windows.target_handle, windows.new_handle); }

bool system_remove_new_file() {
  // Closed while marked, the new file goes.
  if (windows.new_handle != INVALID_HANDLE_VALUE) CloseHandle(windows.new_handle);
  windows.new_handle = INVALID_HANDLE_VALUE;
  return true;
}

std::FILE* system_open_stream(Route route) {
  // The new file stays open for its rename once its stream is closed, and
  // a target written in place for its times to be put back after a failed
  // close; the stream writes through a handle of its own.
  const HANDLE kept = route == Route::kReplace   ? windows.new_handle
                      : route == Route::kInPlace ? windows.target_handle
                                                 : INVALID_HANDLE_VALUE;
  if (kept == INVALID_HANDLE_VALUE) {
    std::FILE* stream = stream_over(windows.target_handle);
    if (stream != nullptr) windows.target_handle = INVALID_HANDLE_VALUE;
    return stream;
  }
  HANDLE writer;
  if (!DuplicateHandle(GetCurrentProcess(), kept, GetCurrentProcess(), &writer, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return stream_over(writer);
}

// Windows reserves no room: a full disk may tear a file written in place.
bool system_reserve_room(std::FILE*) { return true; }

bool system_cut_to_length(std::FILE* stream) {
  const long long end = _ftelli64(stream);
  return end >= 0 && _chsize_s(_fileno(stream), end) == 0;
}

void system_restore_times() {
  if (windows.times_known) {
    SetFileTime(windows.target_handle, nullptr, &windows.accessed, &windows.written);
  }
}

bool system_take_target_attributes_again(std::FILE*) {
  const bool ok = copy_attributes(windows.target_handle, windows.new_handle) == Setup::kDone;
  CloseHandle(windows.target_handle);
  windows.target_handle = INVALID_HANDLE_VALUE;
  return ok;
}

bool system_sync_new_file(std::FILE*) {
  // NTFS writes a file's data apart from its names: forced out before the
  // rename, the text is complete whenever the new name is, after a power
  // cut too. A file system that cannot force it out is written all the
  // same; on a fault the new file, still marked, goes at exit.
  return FlushFileBuffers(windows.new_handle) || refused(GetLastError());
}

bool system_put_in_place() {
  // The rename by handle takes the full path; the structure ends in it.
  static unsigned char buffer[sizeof(FILE_RENAME_INFO) + kPathUnits * sizeof(wchar_t)];
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  const std::size_t length = wcslen(windows.target);
  std::memset(buffer, 0, sizeof(FILE_RENAME_INFO));
  rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  std::memcpy(rename->FileName, windows.target, (length + 1) * sizeof(wchar_t));
  const DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t));

  AcquireSRWLockExclusive(&windows.unmarked_lock);
  bool renamed = false;
  if (mark_for_deletion(windows.new_handle, false)) {
    // POSIX semantics, where the system has them, let the rename replace a
    // file that others have open with sharing for deletion.
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(buffer, &flags, sizeof flags);
    renamed = SetFileInformationByHandle(windows.new_handle, kFileRenameInfoEx, rename, size) != 0;
    if (!renamed) {
      std::memset(buffer, 0, sizeof flags);
      rename->ReplaceIfExists = TRUE;
      renamed = SetFileInformationByHandle(windows.new_handle, FileRenameInfo, rename, size) != 0;
    }
    // Marked again, or else removed by name, the new file goes at exit.
    if (!renamed && !mark_for_deletion(windows.new_handle, true)) DeleteFileW(windows.hidden);
  }
  if (renamed) {
    CloseHandle(windows.new_handle);
    windows.new_handle = INVALID_HANDLE_VALUE;
  }
  ReleaseSRWLockExclusive(&windows.unmarked_lock);
  return renamed;
}

void system_report(const char* format, const char* path) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode)) {
    // A file or pipe takes the message as UTF-8.
    std::fprintf(stderr, format, path);
    return;
  }
  // A console shows UTF-16 whatever its code page.
  static char message[3 * kPathUnits + 64];
  std::snprintf(message, sizeof message, format, path);
  static wchar_t wide[kPathUnits + 64];
  const long length = utf16_from_wtf8(message, units(wide), kPathUnits + 64);
  DWORD written;
  if (length >= 0) WriteConsoleW(error, wide, static_cast<DWORD>(length), &written, nullptr);
}

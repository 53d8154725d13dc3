#include "windows_paths.h"

#include <cwchar>

#include "wtf8.h"

bool full_path(const char* path, wchar_t* full) {
  static wchar_t wide[kPathUnits];
  static wchar_t absolute[kPathUnits];
  if (path[0] == '\0' || utf16_from_wtf8(path, units(wide), kPathUnits) < 0) return false;
  // The console's own names are devices only as they stand; a full path
  // would name a file in the working directory.
  if (_wcsicmp(wide, L"CONOUT$") == 0 || _wcsicmp(wide, L"CONIN$") == 0) {
    wcscpy(full, wide);
    return true;
  }
  const DWORD length = GetFullPathNameW(wide, kPathUnits, absolute, nullptr);
  if (length == 0 || length >= kPathUnits) return false;
  // A device (\\.\NUL, \\.\CON) and a path already in \\?\ form stay as
  // they are; a share \\server\name becomes \\?\UNC\server\name.
  const wchar_t* prefix = L"\\\\?\\";
  const wchar_t* rest = absolute;
  if (wcsncmp(absolute, L"\\\\.\\", 4) == 0 || wcsncmp(absolute, L"\\\\?\\", 4) == 0) {
    prefix = L"";
  } else if (wcsncmp(absolute, L"\\\\", 2) == 0) {
    prefix = L"\\\\?\\UNC\\";
    rest = absolute + 2;
  }
  if (wcslen(prefix) + wcslen(rest) >= kPathUnits) return false;
  wcscpy(full, prefix);
  wcscat(full, rest);
  return true;
}

wchar_t* final_name(wchar_t* path) {
  wchar_t* slash = wcsrchr(path, L'\\');
  return slash == nullptr ? path : slash + 1;
}

bool names_stream(wchar_t* path) { return wcschr(final_name(path), L':') != nullptr; }

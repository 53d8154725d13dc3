// The paths of the Windows part: WTF-8 from the command line, used
// through the wide API in their full \\?\ form.
#ifndef QUORVELIN_WINDOWS_PATHS_H_
#define QUORVELIN_WINDOWS_PATHS_H_

#include <windows.h>

#include <cstddef>

/// The longest path the wide API takes, in UTF-16 units with the zero.
constexpr DWORD kPathUnits = 32768;
/// The longest name a directory holds, in UTF-16 units.
constexpr std::size_t kNameUnits = 255;

/// The path as the wide API takes it: UTF-16 units, for wchar_t is 16 bits
/// here.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline char16_t* units(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }

/// Writes `path`'s full \\?\ form to `full`. False if it has none.
bool full_path(const char* path, wchar_t* full);

/// The start of the final name in `path`.
wchar_t* final_name(wchar_t* path);

/// Whether the final name of the full path `path` names a stream of a file
/// (`file.c:stream`), which is written in place, never replaced.
bool names_stream(wchar_t* path);

#endif  // QUORVELIN_WINDOWS_PATHS_H_

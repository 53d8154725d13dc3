// The Windows part's new file: made beside the target, marked for deletion
// from the moment it exists, and given the target's attributes.
#include "windows_new_file.h"

#include <aclapi.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "hidden_name.h"
#include "windows_paths.h"

namespace {

/// Makes the new file at `hidden`, whose final name starts at `name`,
/// `.NAME.XXXXXX` or `.quorvelin.XXXXXX`, and marks it for deletion.
/// Returns INVALID_HANDLE_VALUE, GetLastError set, if it could not be made.
HANDLE make_marked_file(wchar_t* hidden, wchar_t* name, const wchar_t* target_name, bool fits) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  HiddenSuffixes suffixes(static_cast<std::uint64_t>(now.QuadPart), GetCurrentProcessId());
  wcscpy(name, L".");
  wcscat(name, fits ? target_name : L"quorvelin");
  wcscat(name, L".");
  wchar_t* wide_suffix = name + wcslen(name);
  wide_suffix[kHiddenSuffixLength] = L'\0';
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
    char suffix[kHiddenSuffixLength];
    suffixes.next(suffix);
    for (int i = 0; i < kHiddenSuffixLength; ++i) wide_suffix[i] = static_cast<wchar_t>(suffix[i]);
    // Not hidden: the attribute would go with the file to the target.
    file = CreateFileW(hidden, GENERIC_WRITE | DELETE | READ_CONTROL,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      return INVALID_HANDLE_VALUE;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  if (!mark_for_deletion(file, true)) {
    const DWORD error = GetLastError();
    // Removed by name while still open, so that the name is this file's.
    DeleteFileW(hidden);
    CloseHandle(file);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

/// The owner and access list of the file `handle`; `security` holds them
/// and is freed with LocalFree. False if they cannot be read.
bool read_security(HANDLE handle, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* security) {
  return GetSecurityInfo(handle, SE_FILE_OBJECT,
                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner, nullptr,
                         dacl, nullptr, security) == ERROR_SUCCESS;
}

/// Whether two access lists grant the same, entry for entry.
bool same_access(PACL a, PACL b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0;
}

/// Whether the files `a` and `b` carry the same integrity label, which
/// keeps lower levels from writing. A file system that shows neither has
/// none to lose; no label and a list without entries are the same.
bool same_label(HANDLE a, HANDLE b) {
  const HANDLE files[2] = {a, b};
  PACL labels[2] = {};
  PSECURITY_DESCRIPTOR held[2] = {};
  bool read[2];
  for (int i = 0; i < 2; ++i) {
    read[i] = GetSecurityInfo(files[i], SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, &labels[i], &held[i]) == ERROR_SUCCESS;
    if (labels[i] != nullptr && labels[i]->AceCount == 0) labels[i] = nullptr;
  }
  const bool same = read[0] == read[1] && (!read[0] || same_access(labels[0], labels[1]));
  for (PSECURITY_DESCRIPTOR descriptor : held) LocalFree(descriptor);
  return same;
}

}  // namespace

// The new file is never given an access list, since setting one makes the
// system recompute the entries a file takes from its directory, which can
// widen it. Where they differ (explicit entries, another owner, a label of
// its own) or the target is encrypted, the target is written in place.
Setup copy_attributes(HANDLE from, HANDLE to) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic)) {
    return refused(GetLastError()) ? Setup::kRefused : Setup::kFailed;
  }
  // The new file would not be encrypted, and so readable to more.
  if ((basic.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED) != 0) return Setup::kRefused;
  FILE_BASIC_INFO attributes = {};
  attributes.FileAttributes = (basic.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                       FILE_ATTRIBUTE_ARCHIVE |
                                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                              FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(to, FileBasicInfo, &attributes, sizeof attributes)) {
    return refused(GetLastError()) ? Setup::kRefused : Setup::kFailed;
  }
  PSID target_owner = nullptr, new_owner = nullptr;
  PACL target_dacl = nullptr, new_dacl = nullptr;
  PSECURITY_DESCRIPTOR target_security = nullptr, new_security = nullptr;
  Setup setup = Setup::kRefused;
  if (read_security(from, &target_owner, &target_dacl, &target_security)) {
    if (read_security(to, &new_owner, &new_dacl, &new_security)) {
      if (EqualSid(target_owner, new_owner) && same_access(target_dacl, new_dacl) &&
          same_label(from, to)) {
        setup = Setup::kDone;
      }
      LocalFree(new_security);
    }
    LocalFree(target_security);
  }
  return setup;
}

bool refused(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

bool mark_for_deletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

HANDLE create_marked_file(wchar_t* target, wchar_t* hidden) {
  wcscpy(hidden, target);
  wchar_t* name = final_name(hidden);
  const wchar_t* target_name = final_name(target);
  const bool fits = wcslen(target_name) + 8 <= kNameUnits;
  if (static_cast<std::size_t>(name - hidden) + kNameUnits + 1 >= kPathUnits) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  return make_marked_file(hidden, name, target_name, fits);
}

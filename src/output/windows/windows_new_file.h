// The Windows part's new file: made beside the target, marked for deletion
// from the moment it exists, so that the system removes it on any end of
// the run, and given the target's attributes.
#ifndef QUORVELIN_WINDOWS_NEW_FILE_H_
#define QUORVELIN_WINDOWS_NEW_FILE_H_

#include <windows.h>

#include "system_output.h"  // Setup

/// Whether a failure with `error` is a refusal, which has the target
/// written in place, rather than a fault.
bool refused(DWORD error);

/// Sets or clears the deletion mark of the new file `file`.
bool mark_for_deletion(HANDLE file, bool marked);

/// Makes the new file beside the full path `target`, `.NAME.XXXXXX` or
/// `.quorvelin.XXXXXX`, and marks it for deletion; its full path goes to
/// `hidden` (kPathUnits units). Returns INVALID_HANDLE_VALUE, GetLastError
/// set, if it could not be made.
HANDLE create_marked_file(wchar_t* target, wchar_t* hidden);

/// Gives the new file `to` the attributes of the target `from`, and checks
/// that it has the target's owner, the very access list and integrity
/// label, or says why not.
Setup copy_attributes(HANDLE from, HANDLE to);

#endif  // QUORVELIN_WINDOWS_NEW_FILE_H_

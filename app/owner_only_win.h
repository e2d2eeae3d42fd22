// Files that hold a join key or a password are created with an access list that lets the user running the
// tool alone in, protected from what the folder would pass on: what mode 0600 is on POSIX systems. The
// list is given at creation, so no moment passes with the folder's list on the file.
#pragma once

#include <windows.h>

#include <string>

// The SID of the user this process runs as, in its string form; empty when it can not be told.
std::wstring CurrentUserSidText();

// "D:P(A;;FA;;;<sid>)": full access for that user alone, nothing inherited; empty without a user.
std::wstring OwnerOnlySddl();

// Creates the file `path`, which must not exist yet, with that list and opens it for `access`;
// INVALID_HANDLE_VALUE with GetLastError() set when it can not (ERROR_FILE_EXISTS when it is there). A volume
// without access lists (FAT on a memory stick) takes the file without one.
HANDLE CreateOwnerOnly(const wchar_t *path, DWORD access);

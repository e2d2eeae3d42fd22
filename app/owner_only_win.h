// Files that hold a join key or a password get an access list with the user running the tool alone,
// protected from what the folder would pass on: what mode 0600 is on POSIX systems.
#pragma once

#include <string>

// The SID of the user this process runs as, in its string form; empty when it can not be told.
std::wstring CurrentUserSidText();

// "D:P(A;;FA;;;<sid>)": full access for that user alone, nothing inherited; empty without a user.
std::wstring OwnerOnlySddl();

// Gives the file at `path` that access list. True also on a volume that keeps no access lists at all (FAT on
// a memory stick), where nothing can be done; false when the system refused.
bool MakeOwnerOnly(const wchar_t *path);

// The file calls under the INI services that differ by platform (inifile_posix.cpp, inifile_win.cpp).
#pragma once

#include <cstddef>
#include <string>

// The characters that separate folders in a path; the first is the one put in.
extern const char INI_PATH_SEPARATORS[];

// A descriptor for reading the file at `path`, or -1 with errno set.
int OpenIniForReading(const char *path);
long IniRead(int fd, char *buffer, std::size_t size);
int IniClose(int fd);

// Writes `content` to the new temporary file made from the pattern `temp` (ending "XXXXXX") in `folder`
// and puts it in the place of `path` in one step. 0, INI_ERR_OPEN_WRITE when `path` may not be written
// or no temporary file can be made, INI_ERR_WRITE when the writing or the rename failed.
int ReplaceIniFile(const char *path, const std::string &folder, char *temp, const std::string &content);

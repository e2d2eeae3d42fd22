// Reading a file the user named, whole, without letting a bad name (a folder, a vanished file) throw.
#pragma once

#include <string>

// The bytes of the file at `path` in `text`; false if it cannot be opened or read to its end.
bool ReadWholeFile(const std::string &path, std::string &text);

// The file calls of the YPIF library that differ by platform (ypif_file_creator_posix.cpp, _win.cpp).
#pragma once

#include <cstddef>
#include <string>

// Creates or empties the file for writing; `wideName` is the name as the caller gave it, `name` its
// UTF-8 form. A descriptor, or -1.
int CreateYPIFOutput(const char16_t *wideName, const std::string &name);
// What one write call did: the bytes written, or -1 with errno set.
long WriteYPIFOutput(int fd, const unsigned char *data, std::size_t size);
// Puts the file on disk and closes it; false when either failed (it is closed all the same).
bool FinishYPIFOutput(int fd);
void RemoveYPIFOutput(const char16_t *wideName, const std::string &name);

// Finding the program's folder and loading a library (ypif_library_posix.cpp, ypif_library_win.cpp).
#pragma once

#include "ypif/ypif_file_creator.h"

#include <cstddef>

#include <string>

// The whole path of the running program's file; false when unknown or longer than `size` allows.
bool ExecutablePath(char *path, std::size_t size);

// What the user reads when the library beside `program` (its file name) in `folder` could not serve, in the
// platform's words; `status` is one of the loader's errors.
std::string YPIFLibraryAdvice(int status, const std::string &program, const std::string &folder);

// MakeYPIFFile of the library file at `path`, or null with *status set to YPIF_LIBRARY_NOT_FOUND,
// YPIF_LIBRARY_NOT_LOADED or YPIF_LIBRARY_NO_ENTRY. The library stays loaded once its entry is had.
MakeYPIFFileFn OpenYPIFLibraryAt(const char *path, int *status);

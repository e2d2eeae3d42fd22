// Finding the program's folder and loading a library (ypif_library_posix.cpp, ypif_library_win.cpp).
#pragma once

#include "ypif/ypif_file_creator.h"

#include <cstddef>

// The folder of the running program, without a trailing separator; false when unknown.
bool ExecutableDirectory(char *directory, std::size_t size);

// MakeYPIFFile of the library file at `path`, or null with *status set to YPIF_LIBRARY_NOT_FOUND,
// YPIF_LIBRARY_NOT_LOADED or YPIF_LIBRARY_NO_ENTRY. The library stays loaded once its entry is had.
MakeYPIFFileFn OpenYPIFLibraryAt(const char *path, int *status);

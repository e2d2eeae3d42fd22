// Finds MakeYPIFFile in the YPIF library that sits beside the running program, so the
// vendor's library can be dropped in place of ours.
#pragma once

#include "ypif/ypif_file_creator.h"

#include <string>

// Why no entry point could be had; CreateYPIF hands these on as its error number.
constexpr int YPIF_LIBRARY_NOT_FOUND = -100;
constexpr int YPIF_LIBRARY_NOT_LOADED = -101;
constexpr int YPIF_LIBRARY_NO_ENTRY = -102;

// What went wrong with the library, naming its file and the folder it must be in, for a loader error;
// empty for any other status (a library's own error number speaks for itself).
std::string YPIFLibraryTrouble(int status);

// The library file's name on this system.
const char *YPIFLibraryFileName();

// MakeYPIFFile of the library in the running program's folder, or null with *status set.
// A library once loaded stays loaded.
MakeYPIFFileFn LoadYPIFLibrary(int *status);

// The same from a given folder (no caching).
MakeYPIFFileFn LoadYPIFLibraryFrom(const char *directory, int *status);

/*
 * Finds the YPIF library file in the running program's own folder and loads it through the
 * platform layer. LoadYPIFLibrary keeps the first MakeYPIFFile entry it finds, while
 * LoadYPIFLibraryFrom loads again on every call. YPIFLibraryTrouble turns a loader status into the
 * platform's advice, which names the file and the folder.
 */
#include "provisioning/ypif_library.h"

#include "app/fixed_text.h"
#include "app/utility.h"
#include "provisioning/ypif_library_platform.h"

#include <cstring>

namespace {

constexpr std::size_t LIB_PATH_SIZE = 4096;

// This is set only by a load that succeeds; a failure leaves it null, so the next call tries
// again.
MakeYPIFFileFn cachedEntry = nullptr;

// The folder of the running program, without a trailing separator; false when unknown.
bool ExecutableDirectory(char *directory, std::size_t size)
{
    if (!ExecutablePath(directory, size))
        return false;
    char *separator = std::strrchr(directory, PATH_SEPARATOR);
    if (!separator)
        return false;
    *separator = '\0';
    return true;
}

}  // namespace

MakeYPIFFileFn LoadYPIFLibraryFrom(const char *directory, int *status)
{
    char path[LIB_PATH_SIZE];
    // A path always, so the loader never searches elsewhere for a library of that name.
    if (FormatTextN(path, sizeof path, "%s%c%s", directory, PATH_SEPARATOR, YPIFLibraryFileName()) >=
        static_cast<int>(sizeof path) - 1) {
        *status = YPIF_LIBRARY_NOT_FOUND;
        // A path the buffer would cut short names some other file, so it counts as not found.
        return nullptr;
    }
    return OpenYPIFLibraryAt(path, status);
}

MakeYPIFFileFn LoadYPIFLibrary(int *status)
{
    if (cachedEntry) {
        *status = 0;
        return cachedEntry;
    }
    char directory[LIB_PATH_SIZE];
    if (!ExecutableDirectory(directory, sizeof directory)) {
        *status = YPIF_LIBRARY_NOT_FOUND;
        return nullptr;
    }
    cachedEntry = LoadYPIFLibraryFrom(directory, status);
    return cachedEntry;
}

std::string YPIFLibraryTrouble(int status)
{
    // Any other status, including 0 and the library's own error numbers, gets no advice.
    if (status != YPIF_LIBRARY_NOT_FOUND && status != YPIF_LIBRARY_NOT_LOADED && status != YPIF_LIBRARY_NO_ENTRY)
        return "";
    char path[LIB_PATH_SIZE];
    if (!ExecutablePath(path, sizeof path))
        return std::string(YPIFLibraryFileName()) + " can not be looked for: the program's own folder is unknown";
    const char *separator = std::strrchr(path, PATH_SEPARATOR);
    if (!separator)
        return std::string(YPIFLibraryFileName()) + " can not be looked for: the program's own folder is unknown";
    // The part after the last separator is the program's file name, and the part before it is the
    // folder.
    return YPIFLibraryAdvice(status, separator + 1, std::string(path, static_cast<std::size_t>(separator - path)));
}

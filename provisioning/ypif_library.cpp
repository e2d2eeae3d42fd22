#include "provisioning/ypif_library.h"

#include "app/fixed_text.h"
#include "app/utility.h"
#include "provisioning/ypif_library_platform.h"

namespace {

constexpr std::size_t LIB_PATH_SIZE = 4096;

MakeYPIFFileFn cachedEntry = nullptr;

}  // namespace

MakeYPIFFileFn LoadYPIFLibraryFrom(const char *directory, int *status)
{
    char path[LIB_PATH_SIZE];
    // A path always, so the loader never searches elsewhere for a library of that name.
    if (FormatTextN(path, sizeof path, "%s%c%s", directory, PATH_SEPARATOR, YPIFLibraryFileName()) >=
        static_cast<int>(sizeof path) - 1) {
        *status = YPIF_LIBRARY_NOT_FOUND;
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

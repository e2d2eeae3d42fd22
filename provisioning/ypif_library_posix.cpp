/*
 * On Linux the program's path comes from /proc/self/exe. The library is checked for existence,
 * loaded with dlopen and searched for MakeYPIFFile, and each failure gives its own status. The
 * advice texts tell the user to install the library beside the program.
 */
#include "provisioning/ypif_library.h"
#include "provisioning/ypif_library_platform.h"

#include <cstring>
#include <string>
#include <dlfcn.h>
#include <unistd.h>

bool ExecutablePath(char *path, std::size_t size)
{
    // readlink writes no NUL, so one byte is kept for it; a result that fills size-1 may be cut
    // short and is refused.
    ssize_t n = readlink("/proc/self/exe", path, size - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= size - 1)
        return false;
    path[n] = '\0';
    return true;
}

std::string YPIFLibraryAdvice(int status, const std::string &program, const std::string &folder)
{
    const std::string library = YPIFLibraryFileName();
    if (status == YPIF_LIBRARY_NOT_FOUND)
        return library + " is missing beside " + program + " in " + folder +
               ": install it with the program (it is built beside it)";
    if (status == YPIF_LIBRARY_NOT_LOADED)
        return library + " beside " + program + " in " + folder + " can not be loaded: it must be a " +
               "shared library for this system";
    return library + " beside " + program + " in " + folder + " has no MakeYPIFFile: it is not a YPIF library";
}

const char *YPIFLibraryFileName()
{
    return "libYPIFFileCreator.so";
}

MakeYPIFFileFn OpenYPIFLibraryAt(const char *path, int *status)
{
    // The existence check comes first, so a missing file is told apart from one that dlopen cannot
    // load.
    if (access(path, F_OK) != 0) {
        *status = YPIF_LIBRARY_NOT_FOUND;
        return nullptr;
    }
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *status = YPIF_LIBRARY_NOT_LOADED;
        return nullptr;
    }
    auto entry = reinterpret_cast<MakeYPIFFileFn>(dlsym(library, "MakeYPIFFile"));
    if (!entry) {
        // Without the entry the library is not kept loaded.
        dlclose(library);
        *status = YPIF_LIBRARY_NO_ENTRY;
        return nullptr;
    }
    *status = 0;
    return entry;
}

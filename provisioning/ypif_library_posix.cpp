#include "provisioning/ypif_library.h"
#include "provisioning/ypif_library_platform.h"

#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

bool ExecutableDirectory(char *directory, std::size_t size)
{
    ssize_t n = readlink("/proc/self/exe", directory, size - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= size - 1)
        return false;
    directory[n] = '\0';
    char *slash = std::strrchr(directory, '/');
    if (!slash)
        return false;
    *slash = '\0';
    return true;
}

const char *YPIFLibraryFileName()
{
    return "libYPIFFileCreator.so";
}

MakeYPIFFileFn OpenYPIFLibraryAt(const char *path, int *status)
{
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
        dlclose(library);
        *status = YPIF_LIBRARY_NO_ENTRY;
        return nullptr;
    }
    *status = 0;
    return entry;
}

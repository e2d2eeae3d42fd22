#include "provisioning/ypif_library.h"
#include "provisioning/ypif_library_platform.h"

#include <cstring>
#include <windows.h>

bool ExecutableDirectory(char *directory, std::size_t size)
{
    DWORD n = GetModuleFileNameA(nullptr, directory, static_cast<DWORD>(size));
    if (n == 0 || n >= size)
        return false;
    char *slash = std::strrchr(directory, '\\');
    if (!slash)
        return false;
    *slash = '\0';
    return true;
}

const char *YPIFLibraryFileName()
{
    return "YPIFFileCreator.dll";
}

MakeYPIFFileFn OpenYPIFLibraryAt(const char *path, int *status)
{
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        *status = YPIF_LIBRARY_NOT_FOUND;
        return nullptr;
    }
    HMODULE library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        *status = YPIF_LIBRARY_NOT_LOADED;
        return nullptr;
    }
    auto entry = reinterpret_cast<MakeYPIFFileFn>(reinterpret_cast<void *>(GetProcAddress(library, "MakeYPIFFile")));
    if (!entry) {
        FreeLibrary(library);
        *status = YPIF_LIBRARY_NO_ENTRY;
        return nullptr;
    }
    *status = 0;
    return entry;
}

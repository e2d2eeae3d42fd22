#include "provisioning/ypif_library.h"

#include "app/fixed_text.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t LIB_PATH_SIZE = 4096;

#if defined(_WIN32)
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

// The folder of the running program, without a trailing separator; false when unknown.
bool ExecutableDirectory(char *directory, std::size_t size)
{
#if defined(_WIN32)
    DWORD n = GetModuleFileNameA(nullptr, directory, static_cast<DWORD>(size));
    if (n == 0 || n >= size)
        return false;
    char *slash = std::strrchr(directory, '\\');
#elif defined(__linux__)
    ssize_t n = readlink("/proc/self/exe", directory, size - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= size - 1)
        return false;
    directory[n] = '\0';
    char *slash = std::strrchr(directory, '/');
#else
    (void)size;
    char *slash = nullptr;
    directory[0] = '\0';
#endif
    if (!slash)
        return false;
    *slash = '\0';
    return true;
}

MakeYPIFFileFn cachedEntry = nullptr;

}  // namespace

const char *YPIFLibraryFileName()
{
#if defined(_WIN32)
    return "YPIFFileCreator.dll";
#elif defined(__APPLE__)
    return "libYPIFFileCreator.dylib";
#else
    return "libYPIFFileCreator.so";
#endif
}

MakeYPIFFileFn LoadYPIFLibraryFrom(const char *directory, int *status)
{
    char path[LIB_PATH_SIZE];
    // A path always, so the loader never searches elsewhere for a library of that name.
    if (FormatTextN(path, sizeof path, "%s%c%s", directory, SEPARATOR, YPIFLibraryFileName()) >=
        static_cast<int>(sizeof path) - 1) {
        *status = YPIF_LIBRARY_NOT_FOUND;
        return nullptr;
    }
#if defined(_WIN32)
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
#else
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
#endif
    *status = 0;
    return entry;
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

/*
 * On Windows the program's path comes from GetModuleFileNameW and is turned into UTF-8. The
 * library is checked for existence, loaded with LoadLibraryExW and searched for MakeYPIFFile, and
 * each failure gives its own status. The advice texts send the technician back to the zip or the
 * setup.
 */
#include "provisioning/ypif_library.h"
#include "provisioning/ypif_library_platform.h"

#include "app/fixed_text.h"
#include "app/wide_text_win.h"

#include <cstring>
#include <string>
#include <windows.h>

bool ExecutablePath(char *path, std::size_t size)
{
    wchar_t wide[32768];
    DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    // When n equals the buffer's length, GetModuleFileNameW has cut the name short.
    if (n == 0 || n >= sizeof wide / sizeof wide[0])
        return false;
    const std::string name = Utf8Text(wide, static_cast<int>(n));
    // The UTF-8 form can be longer than the wide form, so it is checked against size on its own;
    // an empty conversion is refused.
    if (name.empty() || name.size() >= size)
        return false;
    CopyTextN(path, size, name.c_str());
    return true;
}

// A technician on Windows gets the program from the zip or the setup: either puts the library beside it.
std::string YPIFLibraryAdvice(int status, const std::string &program, const std::string &folder)
{
    const std::string library = YPIFLibraryFileName();
    if (status == YPIF_LIBRARY_NOT_FOUND)
        return library + " is missing beside " + program + " in " + folder +
               ": unpack the whole zip or run the setup again";
    if (status == YPIF_LIBRARY_NOT_LOADED)
        return library + " beside " + program + " in " + folder +
               " can not be loaded: it must be the 64-bit library; unpack the whole zip or run the setup again";
    return library + " beside " + program + " in " + folder +
           " has no MakeYPIFFile: it is not a YPIF library; unpack the whole zip or run the setup again";
}

const char *YPIFLibraryFileName()
{
    return "YPIFFileCreator.dll";
}

MakeYPIFFileFn OpenYPIFLibraryAt(const char *path, int *status)
{
    if (GetFileAttributesW(WideText(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        *status = YPIF_LIBRARY_NOT_FOUND;
        return nullptr;
    }
    // With this flag and a full path, the library's dependencies are looked for first in the
    // library's own folder.
    HMODULE library = LoadLibraryExW(WideText(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        *status = YPIF_LIBRARY_NOT_LOADED;
        return nullptr;
    }
    // The cast through void* turns the FARPROC into the entry's function type.
    auto entry = reinterpret_cast<MakeYPIFFileFn>(reinterpret_cast<void *>(GetProcAddress(library, "MakeYPIFFile")));
    if (!entry) {
        // The library is freed when it has no entry.
        FreeLibrary(library);
        *status = YPIF_LIBRARY_NO_ENTRY;
        return nullptr;
    }
    *status = 0;
    return entry;
}

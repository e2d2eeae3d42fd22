#include "provisioning/ypif_export.h"

#include "app/utility.h"

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

int RenameReplacing(const char *existingName, const char *newName)
{
#if defined(_WIN32)
    if (MoveFileExA(existingName, newName, MOVEFILE_REPLACE_EXISTING))
        return 0;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return UTIL_FILE_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
        return UTIL_ACCESS_DENIED;
    default:
        return UTIL_GENERAL_IO_ERROR;
    }
#else
    // rename() swaps the name over atomically: the old file keeps its name until the new one has it.
    if (std::rename(existingName, newName) == 0)
        return 0;
    return UtilityStatusFromErrno(errno);
#endif
}

/*
 * Renames over an existing file with MoveFileExW on wide paths, then turns the Windows error into
 * the utility's statuses.
 */
#include "provisioning/ypif_export.h"

#include "app/utility.h"
#include "app/wide_text_win.h"

#include <windows.h>

int RenameReplacing(const char *existingName, const char *newName)
{
    if (MoveFileExW(WideText(existingName).c_str(), WideText(newName).c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    switch (GetLastError()) {
    // A missing file and a missing folder both report UTIL_FILE_NOT_FOUND.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return UTIL_FILE_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
        return UTIL_ACCESS_DENIED;
    default:
        return UTIL_GENERAL_IO_ERROR;
    }
}

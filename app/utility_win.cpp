// Folders, rename and local time on Windows.
#include "app/utility.h"
#include "app/utility_platform.h"
#include "app/wide_text_win.h"

#include <cerrno>
#include <direct.h>
#include <windows.h>

int SetDir(const char *path)
{
    if (!path || !*path)
        return UTIL_FILE_NOT_FOUND;
    // The UTF-8 path goes through WideText to the wide call; a name that is not valid UTF-8
    // reaches it as an empty name.
    return _wchdir(WideText(path).c_str()) == 0 ? 0 : UtilityStatusFromErrno(errno);
}

int MakeDir(const char *path)
{
    if (!path || !*path)
        return UTIL_FILE_NOT_FOUND;
    // _wmkdir takes no mode, so the new folder gets the access list its parent passes on.
    return _wmkdir(WideText(path).c_str()) == 0 ? 0 : UtilityStatusFromErrno(errno);
}

int RenameFile(const char *existingName, const char *newName)
{
    // With flags 0 MoveFileExW never replaces an existing target; no errno is set, so the Windows
    // error is mapped here by hand.
    if (MoveFileExW(WideText(existingName).c_str(), WideText(newName).c_str(), 0))
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return RENAME_TARGET_EXISTS;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return UTIL_FILE_NOT_FOUND;
    if (error == ERROR_ACCESS_DENIED)
        return UTIL_ACCESS_DENIED;
    return UTIL_GENERAL_IO_ERROR;
}

std::tm LocalNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_s fills the caller's struct, with its arguments in the reverse order of
    // localtime_r.
    localtime_s(&local, &now);
    return local;
}

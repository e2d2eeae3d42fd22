// Delete, date and time texts, upper-casing; the folder and rename services that differ by platform
// are in utility_posix.cpp and utility_win.cpp.
#include "app/utility.h"
#include "app/fixed_text.h"
#include "app/utility_platform.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

// Several errno values fold into one status: ENOENT and ENOTDIR both mean the path is not there,
// and any value not listed becomes UTIL_GENERAL_IO_ERROR.
int UtilityStatusFromErrno(int error)
{
    switch (error) {
    case EEXIST:
        return RENAME_TARGET_EXISTS;
    case ENOENT:
    case ENOTDIR:
        return UTIL_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return UTIL_ACCESS_DENIED;
    default:
        return UTIL_GENERAL_IO_ERROR;
    }
}

int CVI_DeleteFile(const char *path)
{
    // A failed remove is reported through its errno, so a missing file gives UTIL_FILE_NOT_FOUND
    // (-1).
    return std::remove(path) == 0 ? 0 : UtilityStatusFromErrno(errno);
}

void StringUpperCase(char *text)
{
    // Each byte goes through unsigned char first, since toupper on a negative char, such as a
    // UTF-8 byte above 127, is undefined.
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

ClockText DateStr()
{
    std::tm now = LocalNow();
    ClockText date{};
    // tm_mon counts from 0 and tm_year from 1900, so both are shifted to print a month from 01 to
    // 12 and a four-digit year.
    FormatText(date.text, "%02d-%02d-%04d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
    return date;
}

ClockText TimeStr()
{
    std::tm now = LocalNow();
    ClockText time{};
    FormatText(time.text, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    return time;
}

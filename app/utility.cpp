// Folders, rename and delete, date and time texts on POSIX and Windows.
#include "app/utility.h"
#include "app/fixed_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

int SetDir(const char *path)
{
    if (!path || !*path)
        return UTIL_FILE_NOT_FOUND;
#ifdef _WIN32
    return _chdir(path) == 0 ? 0 : UtilityStatusFromErrno(errno);
#else
    return chdir(path) == 0 ? 0 : UtilityStatusFromErrno(errno);
#endif
}

int MakeDir(const char *path)
{
    if (!path || !*path)
        return UTIL_FILE_NOT_FOUND;
#ifdef _WIN32
    return _mkdir(path) == 0 ? 0 : UtilityStatusFromErrno(errno);
#else
    // The folder will hold join keys: owner only.
    return mkdir(path, 0700) == 0 ? 0 : UtilityStatusFromErrno(errno);
#endif
}

int RenameFile(const char *existingName, const char *newName)
{
#ifdef _WIN32
    if (MoveFileExA(existingName, newName, 0))
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return RENAME_TARGET_EXISTS;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return UTIL_FILE_NOT_FOUND;
    if (error == ERROR_ACCESS_DENIED)
        return UTIL_ACCESS_DENIED;
    return UTIL_GENERAL_IO_ERROR;
#else
    // Never replaces: an existing target is reported, as the caller decides about replacing.
    if (renameat2(AT_FDCWD, existingName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return UtilityStatusFromErrno(errno);
    // File systems without no-replace renames: a hard link cannot replace either.
    if (link(existingName, newName) != 0)
        return UtilityStatusFromErrno(errno);
    unlink(existingName);
    return 0;
#endif
}

int CVI_DeleteFile(const char *path)
{
    return std::remove(path) == 0 ? 0 : UtilityStatusFromErrno(errno);
}

void StringUpperCase(char *text)
{
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

namespace {

std::tm localNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

}  // namespace

ClockText DateStr()
{
    std::tm now = localNow();
    ClockText date{};
    FormatText(date.text, "%02d-%02d-%04d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
    return date;
}

ClockText TimeStr()
{
    std::tm now = localNow();
    ClockText time{};
    FormatText(time.text, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    return time;
}

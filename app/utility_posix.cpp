// Folders, rename and local time on POSIX systems.
#include "app/utility.h"
#include "app/utility_platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int SetDir(const char *path)
{
    if (!path || !*path)
        return UTIL_FILE_NOT_FOUND;
    return chdir(path) == 0 ? 0 : UtilityStatusFromErrno(errno);
}

int MakeDir(const char *path)
{
    if (!path || !*path)
        return UTIL_FILE_NOT_FOUND;
    // The folder will hold join keys: owner only.
    return mkdir(path, 0700) == 0 ? 0 : UtilityStatusFromErrno(errno);
}

int RenameFile(const char *existingName, const char *newName)
{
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
}

std::tm LocalNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

/*
 * Names the effective user from the password database, else $USER, and creates files with mode
 * 0600 only when absent.
 */
#include "records/os_user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

std::string OsUserName()
{
    if (const passwd *entry = getpwuid(geteuid()))
        return entry->pw_name;
    const char *user = std::getenv("USER");
    return user ? user : "";
}

bool CreateOwnerOnlyFile(const std::string &path, std::string &error)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // An existing file is left as it is, permissions included.
    if (errno == EEXIST)
        return true;
    error = std::strerror(errno);
    return false;
}

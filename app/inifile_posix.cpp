#include "app/inifile.h"
#include "app/inifile_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char INI_PATH_SEPARATORS[] = "/";

namespace {

bool WriteAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int OpenIniForReading(const char *path)
{
    // Non-blocking so that a FIFO in the file's place cannot hang the open.
    return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

long IniRead(int fd, char *buffer, std::size_t size)
{
    return static_cast<long>(read(fd, buffer, size));
}

int IniClose(int fd)
{
    return close(fd);
}

int ReplaceIniFile(const char *path, const std::string &folder, char *temp, const std::string &content)
{
    // Root passes every access() check, so the owner's write bit counts as well.
    struct stat old;
    bool exists = stat(path, &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0 || access(path, W_OK) != 0)
            return INI_ERR_OPEN_WRITE;
    } else if (errno != ENOENT) {
        return INI_ERR_OPEN_WRITE;
    }

    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0)
        return INI_ERR_OPEN_WRITE;
    bool ok = true;
    if (exists) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // only root may give the file away; an ordinary user keeps it as their own
        }
        // It holds the join key and may hold a records password: the owner's alone, whoever made it wider.
        ok = fchmod(fd, old.st_mode & 0700) == 0;
    } else {
        ok = fchmod(fd, 0600) == 0;
    }
    ok = ok && WriteAll(fd, content) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp, path) != 0) {
        unlink(temp);
        return INI_ERR_WRITE;
    }
    // Make the rename itself survive a crash.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;}

#include "provisioning/fmtio_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int FmtioOpenAppend(const char *path)
{
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The log holds join keys: one made readable by others becomes the owner's alone (a file of another
    // user's, which only root could change, is left as it is).
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        (void)fchmod(fd, st.st_mode & 0700);
    return fd;
}

long FmtioWrite(int fd, const char *data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

int FmtioSyncToDisk(int fd)
{
    return ::fsync(fd);
}

int FmtioClose(int fd)
{
    return ::close(fd);
}

#include "provisioning/fmtio_platform.h"

#include <fcntl.h>
#include <unistd.h>

int FmtioOpenAppend(const char *path)
{
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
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

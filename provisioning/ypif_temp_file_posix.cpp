#include "provisioning/ypif_temp_file_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int ProcessId()
{
    return static_cast<int>(getpid());
}

int CreateNewEmptyFile(const char *name)
{
    // Owner only: it will carry a join key.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

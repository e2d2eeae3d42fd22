/*
 * POSIX platform calls working on the UTF-8 name with open, write, fsync, close and unlink; open
 * is retried when interrupted.
 */
#include "ypif/ypif_file_creator_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int CreateYPIFOutput(const char16_t *, const std::string &name)
{
    int fd;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);  // it carries the join key
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long WriteYPIFOutput(int fd, const unsigned char *data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

bool FinishYPIFOutput(int fd)
{
    // EINVAL, from a file that cannot be synced, still counts as synced; close runs either way.
    bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && synced;
}

void RemoveYPIFOutput(const char16_t *, const std::string &name)
{
    ::unlink(name.c_str());
}

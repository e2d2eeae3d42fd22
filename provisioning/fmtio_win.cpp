#include "provisioning/fmtio_platform.h"

#include "app/owner_only_win.h"
#include "app/wide_text_win.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int FmtioOpenAppend(const char *path)
{
    // Binary, as CR LF is made here: the C library's text mode would add a second CR.
    const std::wstring name = WideText(path);
    constexpr int flags = O_WRONLY | O_APPEND | O_BINARY | O_NOINHERIT;
    int fd = ::_wopen(name.c_str(), flags | O_CREAT | O_EXCL, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return errno == EEXIST ? ::_wopen(name.c_str(), flags) : fd;
    // A new log will hold join keys: the user's alone, or not made at all.
    if (!MakeOwnerOnly(name.c_str())) {
        ::close(fd);
        ::_wunlink(name.c_str());
        errno = EACCES;
        return -1;
    }
    return fd;
}

long FmtioWrite(int fd, const char *data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, static_cast<unsigned>(size)));
}

int FmtioSyncToDisk(int fd)
{
    return _commit(fd);
}

int FmtioClose(int fd)
{
    return ::close(fd);
}

#include "provisioning/fmtio_platform.h"

#include "app/wide_text_win.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int FmtioOpenAppend(const char *path)
{
    // Binary, as CR LF is made here: the C library's text mode would add a second CR.
    return ::_wopen(WideText(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_BINARY | O_NOINHERIT, _S_IREAD | _S_IWRITE);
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

#include "provisioning/fmtio_platform.h"

#include "app/owner_only_win.h"
#include "app/wide_text_win.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int FmtioOpenAppend(const char *path)
{
    const std::wstring name = WideText(path);
    // A new log will hold join keys: it is made the user's alone before it is opened for them.
    HANDLE made = CreateOwnerOnly(name.c_str(), GENERIC_WRITE);
    if (made != INVALID_HANDLE_VALUE) {
        CloseHandle(made);
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    // Binary, as CR LF is made here: the C library's text mode would add a second CR.
    return ::_wopen(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_BINARY | O_NOINHERIT, _S_IREAD | _S_IWRITE);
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

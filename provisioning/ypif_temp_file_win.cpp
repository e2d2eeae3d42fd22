#include "provisioning/ypif_temp_file_platform.h"

#include "app/owner_only_win.h"
#include "app/wide_text_win.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

int ProcessId()
{
    return _getpid();
}

int CreateNewEmptyFile(const char *name)
{
    const std::wstring wide = WideText(name);
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return errno;
    _close(fd);
    // The library writes the join key into this file, and the rename carries its access list to the YPIF file.
    if (!MakeOwnerOnly(wide.c_str())) {
        _wunlink(wide.c_str());
        return EACCES;
    }
    return 0;
}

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
    // The library writes the join key into this file, and the rename carries its access list to the YPIF file.
    HANDLE file = CreateOwnerOnly(WideText(name).c_str(), GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
               : code == ERROR_ACCESS_DENIED                             ? EACCES
                                                                         : ENOENT;
    }
    CloseHandle(file);
    return 0;
}

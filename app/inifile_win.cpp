#include "app/inifile.h"
#include "app/inifile_platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

const char INI_PATH_SEPARATORS[] = "/\\";

namespace {

bool WriteAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        int n = write(fd, data.data() + done, static_cast<unsigned>(data.size() - done));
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
    // Binary, so that CR LF and a Ctrl-Z reach the reader as they stand.
    return open(path, O_RDONLY | O_BINARY | O_NOINHERIT);
}

long IniRead(int fd, char *buffer, std::size_t size)
{
    return static_cast<long>(read(fd, buffer, static_cast<unsigned>(size)));
}

int IniClose(int fd)
{
    return close(fd);
}

int ReplaceIniFile(const char *path, const std::string &folder, char *temp, const std::string &content)
{
    (void)folder;  // the rename is written through; there is no folder to flush
    // A read-only file is left alone, as a file without its owner's write bit is elsewhere.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            return INI_ERR_OPEN_WRITE;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
        return INI_ERR_OPEN_WRITE;
    }

    int fd = mkstemp(temp);
    if (fd < 0)
        return INI_ERR_OPEN_WRITE;
    bool ok = WriteAll(fd, content) && _commit(fd) == 0;
    ok = close(fd) == 0 && ok;
    // One rename that replaces the old file, on disk when it returns.
    if (!ok || !MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        _unlink(temp);
        return INI_ERR_WRITE;
    }
    return 0;}

#include "app/inifile.h"
#include "app/inifile_platform.h"
#include "app/owner_only_win.h"
#include "app/wide_text_win.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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

// mkstemp by a wide name: MinGW's own opens the name in the ANSI code page. `temp` ends in XXXXXX.
int MakeTempFile(char *temp)
{
    std::size_t length = std::strlen(temp);
    if (length < 6)
        return -1;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned seed = static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u ^ GetTickCount();
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            temp[i] = letters[(seed >> 16) % (sizeof letters - 1)];
        }
        // It will hold the join key and may hold a records password: the user's alone from its first moment,
        // and the rename keeps that list on the settings file.
        HANDLE file = CreateOwnerOnly(WideText(temp).c_str(), GENERIC_READ | GENERIC_WRITE);
        if (file != INVALID_HANDLE_VALUE) {
            int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), O_RDWR | O_BINARY | O_NOINHERIT);
            if (fd < 0)
                CloseHandle(file);
            return fd;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return -1;
    }
    return -1;
}

}  // namespace

int OpenIniForReading(const char *path)
{
    // Binary, so that CR LF and a Ctrl-Z reach the reader as they stand.
    return _wopen(WideText(path).c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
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
    DWORD attributes = GetFileAttributesW(WideText(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            return INI_ERR_OPEN_WRITE;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
        return INI_ERR_OPEN_WRITE;
    }

    int fd = MakeTempFile(temp);
    if (fd < 0)
        return INI_ERR_OPEN_WRITE;
    bool ok = WriteAll(fd, content) && _commit(fd) == 0;
    ok = close(fd) == 0 && ok;
    // One rename that replaces the old file, on disk when it returns.
    if (!ok || !MoveFileExW(WideText(temp).c_str(), WideText(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        _wunlink(WideText(temp).c_str());
        return INI_ERR_WRITE;
    }
    return 0;}

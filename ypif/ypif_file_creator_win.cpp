#include "ypif/ypif_file_creator_platform.h"

#include "app/owner_only_win.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

// The name as given, in UTF-16: the ANSI functions would read the UTF-8 form in the code page.
const wchar_t *WideName(const char16_t *name)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return reinterpret_cast<const wchar_t *>(name);
}

}  // namespace

int CreateYPIFOutput(const char16_t *wideName, const std::string &)
{
    // The file carries the join key: a new one is the user's alone from its first moment; one that is there
    // (the tool makes it before it calls) keeps its list.
    HANDLE made = CreateOwnerOnly(WideName(wideName), GENERIC_WRITE);
    if (made != INVALID_HANDLE_VALUE)
        CloseHandle(made);
    return _wopen(WideName(wideName), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

long WriteYPIFOutput(int fd, const unsigned char *data, std::size_t size)
{
    return _write(fd, data, static_cast<unsigned>(size));
}

bool FinishYPIFOutput(int fd)
{
    bool synced = _commit(fd) == 0;
    return _close(fd) == 0 && synced;
}

void RemoveYPIFOutput(const char16_t *wideName, const std::string &)
{
    _wunlink(WideName(wideName));
}

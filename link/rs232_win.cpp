#include "link/rs232_platform.h"

#include "app/fixed_text.h"
#include "app/wide_text_win.h"

#include <windows.h>

bool RealDevicePath(const char *name, char (&path)[4096])
{
    // Device names are no links there.
    CopyText(path, name);
    return true;
}

// Qt folds the system's answer into a few errors; opening the port once more gets the answer itself. A port
// is opened by one program at a time, so the probe finds it taken if Qt did.
std::string PortOpenReason(const char *path, int)
{
    HANDLE probe = CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return "";
    }
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return "is in use by another program";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "is not there: plug its adapter in, or look in the Device Manager";
    default:
        return "";
    }
}

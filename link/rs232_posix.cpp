#include "link/rs232_platform.h"

#include <climits>
#include <cstdlib>
#include <QSerialPort>
#include <unistd.h>

bool RealDevicePath(const char *name, char (&path)[4096])
{
    return realpath(name, path) != nullptr;
}

// Qt takes a lock file and an exclusive open: another holder and a user without rights both come back as
// PermissionError, so the rights on the device tell the two apart.
std::string PortOpenReason(const char *path, int qtError)
{
    if (qtError == QSerialPort::DeviceNotFoundError)
        return std::string("is not there (") + path + ")";
    if (qtError != QSerialPort::PermissionError)
        return "";
    if (access(path, R_OK | W_OK) != 0)
        return std::string("may not be used by you: no read and write rights on ") + path +
               " (join the group that owns it, dialout on Debian)";
    return "is in use by another program";
}

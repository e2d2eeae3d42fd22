// COM<n> on Windows is the device itself, named in the device namespace so that ports above 9 open too.
#include "link/port_names.h"

#include "app/fixed_text.h"
#include "link/rs232.h"

#include <cstring>

int ComPortDevicePath(int port, char *path, std::size_t size)
{
    if (port < 1 || !path)
        return RS232_INVALID_PORT;
    char device[32];
    FormatText(device, "\\\\.\\COM%d", port);
    if (std::strlen(device) + 1 > size)
        return RS232_INVALID_PORT;
    CopyTextN(path, size, device);
    return 0;
}

// Windows keeps its ports in one registry key, read whole in a moment: a worker's list is left as it is.
void NarrowPortList(std::optional<int>) {}

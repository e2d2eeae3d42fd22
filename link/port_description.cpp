/*
 * Names a port for records as COM<n>, adding the device path in parentheses when ComPortDevicePath
 * finds one.
 */
#include "link/port_names.h"

#include "app/app_state.h"

std::string ComPortDescription(int port)
{
    std::string name = "COM" + std::to_string(port);
    char path[PATH_SIZE] = "";
    if (ComPortDevicePath(port, path, sizeof path) == 0 && path[0] != '\0')
        name += std::string(" (") + path + ")";
    return name;
}

// Which device file a COM<n> port number names on this system.
// link/port_names.cpp serves POSIX systems, link/com_port_path_win.cpp Windows.
#pragma once

#include <cstddef>
#include <string>

#ifndef _WIN32
#include <vector>

// One serial port as the port list offers it: its name ("COM3", or a ports-folder link name as it
// stands), the number it goes by, and the device file behind it.
struct SerialPortEntry {
    std::string name;
    int number;
    std::string devicePath;
};

// The serial ports present, in a stable order: the COM links of the "ports" folder in the home folder
// (sorted by name), then the serial devices the system reports (sorted by device path).
// Windows lists its ports in the registry instead.
std::vector<SerialPortEntry> ListSerialPorts();
#endif

// Fills `path` with the device for COM<port>; returns 0, or a negative status when the
// number names no device (or the path does not fit). On Windows the device is "\\.\COM<port>".
int ComPortDevicePath(int port, char *path, std::size_t size);

// "COM7 (/dev/pts/3)": the port's name and the device it opens, for records.
std::string ComPortDescription(int port);

// The serial ports of a POSIX system, from which the stand-in registry key is served.
// Windows lists its ports in the registry instead.
#pragma once

#include <string>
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
std::vector<SerialPortEntry> ListSerialPorts();

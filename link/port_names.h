// Which device file a COM<n> port number names on this system.
// link/port_names.cpp serves POSIX systems, link/com_port_path_win.cpp Windows; the port list of
// POSIX systems is in link/port_list_posix.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Fills `path` with the device for COM<port>; returns 0, or a negative status when the
// number names no device (or the path does not fit). On Windows the device is "\\.\COM<port>".
int ComPortDevicePath(int port, char *path, std::size_t size);

// "COM7 (/dev/pts/3)": the port's name and the device it opens, for records.
std::string ComPortDescription(int port);

// A station's worker serves one port: with a number, the port list of this process holds that port alone,
// and finding it walks the system's serial devices only when no ports-folder link has the number. Without
// one, the list holds every port again.
void NarrowPortList(std::optional<int> port);

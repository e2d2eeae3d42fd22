// What opening a serial port needs of the platform (rs232_posix.cpp, rs232_win.cpp).
#pragma once

#include <string>

// The real device path, not a link to it, so the device's lock is the same whatever name opened it.
bool RealDevicePath(const char *name, char (&path)[4096]);

// Why the system would not open the device at `path` after Qt's open failed with `qtError` (a
// QSerialPort::SerialPortError), as the rest of a sentence that begins with the port's name ("is in use by
// another program"); empty when the system does not tell.
std::string PortOpenReason(const char *path, int qtError);

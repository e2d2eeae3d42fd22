// What opening a serial port needs of the platform (rs232_posix.cpp, rs232_win.cpp).
#pragma once

// The real device path, not a link to it, so the device's lock is the same whatever name opened it.
bool RealDevicePath(const char *name, char (&path)[4096]);
